// A 320 × 240 clip cropped "Square" from a custom sequence: the crop follows the probed size, the
// output is 240 × 240, and every record of the request carries the 33 keys.
import assert from "node:assert/strict";
import path from "node:path";
import { makeMedia, probeMedia, placeBunStandIn } from "../kit.mjs";

export const setup = { helpers: "fake", systemHelpers: ["gs", "qpdf", "ffmpeg", "ffprobe", "yt-dlp"], wait: "helpers" };

export const prepare = placeBunStandIn;

export default async function journey(j) {
  const { page } = j;
  makeMedia(j.file("in/clip.mp4"), { kind: "video", seconds: 1, width: 320, height: 240 });
  await page.locator('[data-sidebar-tool-id="video_edit"]').first().click();
  await j.answerDialogs([path.join(j.sandbox.files, "in")]);
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  await j.inBothLooks("options");

  await page.getByRole("button", { name: "Create a custom sequence" }).click();
  const overlay = page.getByRole("dialog", { name: "Build your edit sequence" });
  await overlay.waitFor();
  for (const label of ["Resize", "Compress", "Normalize audio"]) {
    await overlay.getByRole("button", { name: `Remove ${label}`, exact: true }).click();
  }
  await overlay.locator('.app-catalog-tile[data-value="crop"]').click();
  const crop = overlay.locator('.app-edit-card[data-edit-kind="crop"]');
  await crop.getByRole("button", { name: "Settings" }).click();
  await crop.locator('[data-action="video-edit-crop-preset"]').filter({ hasText: "Square" }).click();
  assert.equal(await crop.locator(".app-edit-summary").textContent(), "Crop to 240×240");
  await j.inBothLooks("sequence-overlay");
  await overlay.getByRole("button", { name: "Done" }).click();
  await overlay.waitFor({ state: "detached" });

  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Edit video files", exact: true }).click();
  await page.locator('[data-results-page="success"]').waitFor();

  const calls = await j.calls();
  assert.deepEqual(calls.find((call) => call.name === "probe_video_dimensions_command").args, { path: j.file("in/clip.mp4") });
  const records = JSON.parse(calls.find((call) => call.name === "start_job").args.request.options.operations);
  assert.equal(records.length, 1);
  for (const record of records) {
    assert.equal(Object.keys(record).length, 33);
  }
  assert.deepEqual([records[0].kind, records[0].width, records[0].height, records[0].x, records[0].y], ["crop", 240, 240, 40, 0]);
  const video = probeMedia(j.file("in/clip-edited.mp4")).streams.find((stream) => stream.codec_type === "video");
  assert.deepEqual([video?.width, video?.height], [240, 240]);
}
