// A tone converted with "High Quality Audio": the goal's check mark moves, and a FLAC file with
// "-converted" lands beside the input.
import assert from "node:assert/strict";
import fs from "node:fs";
import { makeMedia, probeMedia, placeBunStandIn, realHelpers, runToSuccess, startWithFolder, startedRequest } from "../kit.mjs";

export const setup = realHelpers;

export const prepare = placeBunStandIn;

export default async function journey(j) {
  const { page } = j;
  makeMedia(j.file("in/tone.wav"), { kind: "audio", seconds: 1 });
  await startWithFolder(j, "audio_convert", j.file("in"));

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
  await runToSuccess(j, "Convert audio files");

  const output = j.file("in/tone-converted.flac");
  assert.ok(fs.existsSync(output), "the FLAC file lies beside the input");
  const probed = probeMedia(output);
  assert.equal(probed.streams[0]?.codec_name, "flac");
  const request = await startedRequest(j);
  assert.equal(request.preset, "archive_flac");
}
