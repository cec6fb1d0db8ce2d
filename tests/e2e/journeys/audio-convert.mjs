// A tone converted with "High Quality Audio": the goal's check mark moves, and a FLAC file with
// "-converted" lands beside the input.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makeMedia, probeMedia, placeBunStandIn } from "../kit.mjs";

export const setup = { helpers: "fake", systemHelpers: ["gs", "qpdf", "ffmpeg", "ffprobe", "yt-dlp"], wait: "helpers" };

export const prepare = placeBunStandIn;

export default async function journey(j) {
  const { page } = j;
  makeMedia(j.file("in/tone.wav"), { kind: "audio", seconds: 1 });
  await page.locator('[data-sidebar-tool-id="audio_convert"]').first().click();
  await j.answerDialogs([path.join(j.sandbox.files, "in")]);
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();

  const marked = page.locator('.app-goal-card[aria-pressed="true"]');
  assert.equal(await marked.locator(".app-preset-title").textContent(), "Universal Format");
  await j.inBothLooks("options");
  await page.getByRole("button", { name: "Create a custom preset" }).click();
  const overlay = page.getByRole("dialog", { name: "Custom preset" });
  await overlay.waitFor();
  await j.inBothLooks("custom-preset");
  await overlay.getByRole("button", { name: "Cancel" }).click();
  await overlay.waitFor({ state: "detached" });

  await page.getByRole("button", { name: /High Quality Audio/ }).click();
  assert.equal(await marked.locator(".app-preset-title").textContent(), "High Quality Audio");
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Convert audio files", exact: true }).click();
  await page.locator('[data-results-page="success"]').waitFor();

  const output = j.file("in/tone-converted.flac");
  assert.ok(fs.existsSync(output), "the FLAC file lies beside the input");
  const probed = probeMedia(output);
  assert.equal(probed.streams[0]?.codec_name, "flac");
  const start = (await j.calls()).find((call) => call.name === "start_job");
  assert.equal(start.args.request.preset, "archive_flac");
}
