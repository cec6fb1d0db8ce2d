// A 720p clip converted with a custom MP4 preset at "SD (480p)" comes out within 854x480, its
// shape kept and both sides even.
import assert from "node:assert/strict";
import path from "node:path";
import { makeMedia, probeMedia, placeBunStandIn } from "../kit.mjs";

export const setup = { helpers: "fake", systemHelpers: ["gs", "qpdf", "ffmpeg", "ffprobe", "yt-dlp"], wait: "helpers" };

export const prepare = placeBunStandIn;

export default async function journey(j) {
  const { page } = j;
  makeMedia(j.file("in/clip.mp4"), { kind: "video", seconds: 1, width: 1280, height: 720 });
  await page.locator('[data-sidebar-tool-id="video_convert"]').first().click();
  await j.answerDialogs([path.join(j.sandbox.files, "in")]);
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();

  await page.getByRole("button", { name: "Create a custom preset" }).click();
  const overlay = page.getByRole("dialog", { name: "Custom preset" });
  await overlay.getByRole("button", { name: "SD (480p)" }).click();
  assert.equal(await overlay.locator("[data-current-selection]").textContent(), "MP4 • Balanced • fits within SD (480p)");
  await j.inBothLooks("custom-preset");
  await overlay.getByRole("button", { name: "Done" }).click();
  await overlay.waitFor({ state: "detached" });
  assert.equal(await page.locator('.app-goal-card[aria-pressed="true"]').count(), 0);
  await j.inBothLooks("options");

  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Convert video files", exact: true }).click();
  await page.locator('[data-results-page="success"]').waitFor();

  const start = (await j.calls()).find((call) => call.name === "start_job");
  assert.deepEqual(
    [start.args.request.preset, start.args.request.options.output_format, start.args.request.options.scale, start.args.request.options.fps],
    ["mp4_balanced", "mp4", "854:-2", ""],
  );
  const video = probeMedia(j.file("in/clip-converted.mp4")).streams.find((stream) => stream.codec_type === "video");
  assert.deepEqual([video?.width, video?.height], [852, 480]);
}
