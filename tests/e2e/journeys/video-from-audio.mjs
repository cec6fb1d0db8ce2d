// A 3 s tone with three pictures and Fade at a typed 0.3 s: the summary shows "(0.3 sec)", a
// removed picture stays out after a fourth is added, and the video has a picture and a sound.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makeMedia, probeMedia, placeBunStandIn, realHelpers, runToSuccess, startWithFolder, startedRequest } from "../kit.mjs";

export const setup = { ...realHelpers, timeoutMs: 90000 };

export const prepare = placeBunStandIn;

const rowNames = (overlay) => overlay.locator(".app-order-name").allTextContents();

export default async function journey(j) {
  const { page } = j;
  makeMedia(j.file("audio/tone.wav"), { kind: "audio", seconds: 3 });
  for (const name of ["a.png", "b.png", "c.png"]) {
    makeMedia(j.file(`pictures/${name}`), { kind: "image" });
  }
  makeMedia(j.file("more/d.png"), { kind: "image" });
  await startWithFolder(j, "video_from_audio", j.file("audio"));

  await j.answerDialogs([path.join(j.sandbox.files, "pictures")]);
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator('[data-input-list="visuals"] .app-entry[data-status="ready"]').waitFor();
  assert.equal(await page.locator(".app-visuals-heading h3").textContent(), "Selected images and videos (3)");
  await j.inBothLooks("visuals");

  await page.getByRole("button", { name: "Advanced", exact: true }).click();
  const overlay = page.getByRole("dialog", { name: "Advanced video settings" });
  await overlay.getByRole("button", { name: "Fade", exact: true }).click();
  await overlay.getByLabel("Transition duration (seconds)").fill("0.3");
  await overlay.getByRole("button", { name: "Remove b.png" }).click();
  await overlay.getByRole("button", { name: "Done" }).click();
  await overlay.waitFor({ state: "detached" });

  await page.getByRole("button", { name: "Add more files and/or folders" }).click();
  await j.answerDialogs([path.join(j.sandbox.files, "more")]);
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator('[data-input-list="visuals"] .app-entry[data-status="ready"]').nth(1).waitFor();
  await page.getByRole("button", { name: "Advanced", exact: true }).click();
  assert.equal(await overlay.locator("[data-vfa-summary]").textContent(), "20 sec images, fade transitions (0.3 sec)");
  assert.deepEqual(await rowNames(overlay), ["a.png", "c.png", "d.png"]);
  await j.inBothLooks("advanced-overlay");
  await overlay.getByRole("button", { name: "Done" }).click();
  await overlay.waitFor({ state: "detached" });

  await page.getByRole("button", { name: "Next Step" }).click();
  await runToSuccess(j, "Create videos");

  const request = await startedRequest(j);
  assert.equal(request.options.transition, "fade");
  assert.equal(request.options.transition_duration_seconds, "0.3");
  assert.deepEqual(request.visual_inputs.map((file) => path.basename(file)), ["a.png", "c.png", "d.png"]);
  const folder = request.output_dir;
  const made = fs.readdirSync(folder).filter((name) => name.startsWith("tone"));
  assert.equal(made.length, 1, `one video in ${folder}`);
  const kinds = probeMedia(path.join(folder, made[0])).streams.map((stream) => stream.codec_type).sort();
  assert.deepEqual(kinds, ["audio", "video"]);
}
