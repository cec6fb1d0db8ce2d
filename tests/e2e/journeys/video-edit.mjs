// A 320 × 240 clip cropped "Square" from a custom sequence: the crop follows the probed size, the
// output is 240 × 240, and every record of the request carries the 33 keys.
import assert from "node:assert/strict";
import { makeMedia, probeMedia, placeBunStandIn, realHelpers, runToSuccess, startWithFolder, openEditSequence, closeOverlay } from "../kit.mjs";

export const setup = realHelpers;

export const prepare = placeBunStandIn;

export default async function journey(j) {
  const { page } = j;
  makeMedia(j.file("in/clip.mp4"), { kind: "video", seconds: 1, width: 320, height: 240 });
  await startWithFolder(j, "video_edit", j.file("in"));
  await j.inBothLooks("options");

  const overlay = await openEditSequence(j, ["Resize", "Compress", "Normalize audio"]);
  await overlay.locator('.app-catalog-tile[data-value="crop"]').click();
  const crop = overlay.locator('.app-edit-card[data-edit-kind="crop"]');
  await crop.getByRole("button", { name: "Settings" }).click();
  await crop.locator('[data-action="video-edit-crop-preset"]').filter({ hasText: "Square" }).click();
  assert.equal(await crop.locator(".app-edit-summary").textContent(), "Crop to 240×240");
  await j.inBothLooks("sequence-overlay");
  await closeOverlay(overlay);

  await page.getByRole("button", { name: "Next Step" }).click();
  await runToSuccess(j, "Edit video files");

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
