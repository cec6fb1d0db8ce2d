// Three clips combined with the same Fade of 0.75 s: the request sends "0.8,0.8" and no stream
// copy, and the output takes the first clip's extension and is shorter than the clips together.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makeMedia, probeMedia, placeBunStandIn, realHelpers, runToSuccess, startWithFolder, startedRequest } from "../kit.mjs";

export const setup = { ...realHelpers, timeoutMs: 90000 };

export const prepare = placeBunStandIn;

export default async function journey(j) {
  const { page } = j;
  for (const name of ["a.mov", "b.mov", "c.mov"]) {
    makeMedia(j.file(`clips/${name}`), { kind: "video", seconds: 2, width: 160, height: 120 });
  }
  const out = path.join(j.sandbox.files, "out");
  fs.mkdirSync(out);
  await startWithFolder(j, "video_merge", j.file("clips"));
  await page.locator(".app-merge-transitions-line").waitFor();
  assert.equal(await page.locator(".app-merge-transitions-line").textContent(), "Transitions: No transition");
  await j.inBothLooks("order");

  await page.getByRole("button", { name: "Rearrange videos" }).click();
  const overlay = page.getByRole("dialog", { name: "Rearrange videos" });
  await overlay.getByRole("button", { name: "Fade", exact: true }).click();
  await overlay.getByLabel("Transition length (seconds)").fill("0.75");
  await j.inBothLooks("rearrange-overlay");
  await overlay.getByRole("button", { name: "Done" }).click();
  await overlay.waitFor({ state: "detached" });
  assert.equal(await page.locator(".app-merge-transitions-line").textContent(), "Transitions: Fade");

  await page.getByRole("button", { name: "Next Step" }).click();
  assert.match(await page.locator(".app-destination-card").textContent(), /Saved on your Desktop/);
  await page.getByRole("button", { name: "Change destination" }).click();
  const destination = page.getByRole("dialog", { name: "Change destination" });
  await j.answerDialogs([out]);
  await destination.getByRole("button", { name: "Choose folder" }).click();
  await page.waitForFunction((folder) => document.querySelector("#merge-folder-video_merge")?.value === folder, out);
  await destination.getByRole("button", { name: "Done" }).click();
  await destination.waitFor({ state: "detached" });
  assert.match(await page.locator(".app-destination-card").textContent(), /Use the file name 'merged\.mov'/);
  await runToSuccess(j, "Combine videos");

  const request = await startedRequest(j);
  assert.equal(request.options.gap_transitions, "fade,fade");
  assert.equal(request.options.gap_durations, "0.8,0.8");
  assert.equal(request.options.prefer_stream_copy, "false");
  assert.equal(path.extname(request.output), ".mov");
  assert.ok(fs.existsSync(request.output), "the combined video exists");
  const seconds = probeMedia(request.output).duration;
  assert.ok(seconds > 2 && seconds < 6, `shorter than the three clips together (${seconds} s)`);
}
