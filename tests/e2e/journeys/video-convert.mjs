// A 720p clip converted with a custom MP4 preset at "SD (480p)" comes out within 854x480, its
// shape kept and both sides even.
import assert from "node:assert/strict";
import { makeMedia, probeMedia, placeBunStandIn, realHelpers, runToSuccess, startWithFolder, startedRequest } from "../kit.mjs";

export const setup = realHelpers;

export const prepare = placeBunStandIn;

export default async function journey(j) {
  const { page } = j;
  makeMedia(j.file("in/clip.mp4"), { kind: "video", seconds: 1, width: 1280, height: 720 });
  await startWithFolder(j, "video_convert", j.file("in"));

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
  await runToSuccess(j, "Convert video files");

  const request = await startedRequest(j);
  assert.deepEqual(
    [request.preset, request.options.output_format, request.options.scale, request.options.fps],
    ["mp4_balanced", "mp4", "854:-2", ""],
  );
  const video = probeMedia(j.file("in/clip-converted.mp4")).streams.find((stream) => stream.codec_type === "video");
  assert.deepEqual([video?.width, video?.height], [852, 480]);
}
