// The set-up not skipped, the download site out of reach and ffmpeg not on this machine: the
// set-up's answer, the dashboard and the wait card of a media tool name ffmpeg and the Debian
// package that provides it, never a failed download nor one still to wait for; once ffmpeg is
// there, "Try again" makes the set-up ready.
import assert from "node:assert/strict";
import { makeMedia, placeBunStandIn, startWithFolder } from "../kit.mjs";

const unreachable = { CORVANTHEL_SKIP_TOOLS_DOWNLOAD: "", https_proxy: "http://127.0.0.1:9", HTTPS_PROXY: "http://127.0.0.1:9", no_proxy: "", NO_PROXY: "" };

export const setup = { helpers: "fake", systemHelpers: ["gs", "qpdf", "ffprobe", "yt-dlp"], wait: "helpers", env: unreachable };

export const prepare = placeBunStandIn;

const missing = "ffmpeg was not found. Install the Debian package ffmpeg, then choose Try again.";

export default async function journey(j) {
  const { page } = j;
  const app = page.locator("#app");
  assert.equal(await app.getAttribute("data-helpers-setup"), "failed");
  assert.deepEqual(await j.invoke("ensure_helpers_ready"), { ok: false, message: missing });
  const notice = page.locator(".app-dashboard .app-helpers-problem");
  await notice.waitFor();
  assert.equal(await notice.locator("p").textContent(), missing);
  await j.inBothLooks("dashboard");

  makeMedia(j.file("in/tone.wav"), { kind: "audio", seconds: 1 });
  await startWithFolder(j, "audio_convert", j.file("in"), { steps: 2 });
  const card = page.locator('[data-progress-surface="helpers-setup"]');
  await card.getByRole("button", { name: "Try again" }).waitFor();
  const text = await card.textContent();
  assert.ok(text.includes(missing), `the wait card names ffmpeg: ${text}`);
  assert.ok(!text.includes("could not download"), `no failed download on the card: ${text}`);
  assert.ok(!text.includes("Please wait"), `no download to wait for on the card: ${text}`);
  await j.inBothLooks("wait-card");

  j.fakeHelper("ffmpeg", { stdout: "ffmpeg version 5.1.6\n" });
  await card.getByRole("button", { name: "Try again" }).click();
  await j.waitFor(async () => (await app.getAttribute("data-helpers-setup")) === "ready", { message: "the set-up to be ready after Try again" });
  await page.getByRole("button", { name: "Convert audio files", exact: true }).waitFor();
}
