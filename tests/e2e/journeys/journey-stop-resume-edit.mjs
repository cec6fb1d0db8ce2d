// Four clips edited, stopped while the third is held: the two edits before it are saved and
// nothing of the held one; "Continue remaining files" edits the rest with the same sequence.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { helperGate, makeMedia, placeBunStandIn, placeGatedHelper, realHelpers } from "../kit.mjs";
import { chooseFolder, continueRemaining, expectEachOnce, passing, sorted, stopWhenHeld } from "../stopped_jobs.mjs";

export const setup = realHelpers;

export function prepare(sandbox) {
  placeBunStandIn(sandbox);
  placeGatedHelper(sandbox, "ffmpeg", passing);
}

export default async function journey(j) {
  const { page } = j;
  const folder = path.join(j.sandbox.files, "clips");
  const inputs = [1, 2, 3, 4].map((index) => makeMedia(path.join(folder, `clip-${index}.mp4`), { seconds: 1, width: 160, height: 120 }));
  const outputs = inputs.map((file) => file.replace(/\.mp4$/, "-edited.mp4"));
  await page.locator('[data-sidebar-tool-id="video_edit"]').first().click();
  const wizard = page.locator('.app-wizard[data-wizard-tool-id="video_edit"]');
  await chooseFolder(j, wizard, folder);
  // The small template keeps the real ffmpeg runs short.
  await wizard.locator('[data-action="edit-template"][data-value="builtin-email"]').click();
  await wizard.locator('[data-action="edit-template"][data-value="builtin-email"][aria-pressed="true"]').waitFor();
  await wizard.getByRole("button", { name: "Next Step" }).click();
  await wizard.getByRole("button", { name: "Edit video files", exact: true }).click();

  const stopped = await stopWhenHeld(j, wizard, "ffmpeg");
  assert.equal(await stopped.locator("h2").textContent(), "Process cancelled");
  assert.deepEqual(
    outputs.map((file) => fs.existsSync(file)),
    outputs.map((_, index) => index < passing),
    "the edits before the held one are saved, nothing of the held one",
  );

  const { done, requests } = await continueRemaining(j, wizard, stopped, "video_edit", "ffmpeg");
  assert.deepEqual(requests[1].inputs, inputs.slice(passing), "the resume sends only the clips left");
  assert.equal(requests[1].options.operations, requests[0].options.operations, "the resume edits with the same sequence");

  expectEachOnce(helperGate(j, "ffmpeg").done(), inputs, "clip");
  assert.deepEqual(fs.readdirSync(folder).sort(), sorted([...inputs, ...outputs].map((file) => path.basename(file))), "one edit per clip and nothing else");
  for (const file of outputs) {
    const probe = spawnSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file], { encoding: "utf8" });
    assert.ok(probe.status === 0 && Number(probe.stdout) > 0.5, `${file} is a whole clip`);
  }
  await done.getByRole("button", { name: "Done" }).click();
}
