// A 10 s tone edited with a custom sequence of a 5 s trim and normalize gives a 5 s file; the
// request carries the sequence in order with the template id.
import assert from "node:assert/strict";
import fs from "node:fs";
import { makeMedia, probeMedia, placeBunStandIn, realHelpers, runToSuccess, startWithFolder, openEditSequence, closeOverlay, startedRequest } from "../kit.mjs";

export const setup = realHelpers;

export const prepare = placeBunStandIn;

export default async function journey(j) {
  const { page } = j;
  makeMedia(j.file("in/tone.wav"), { kind: "audio", seconds: 10 });
  await startWithFolder(j, "audio_edit", j.file("in"));
  await j.inBothLooks("options");

  const overlay = await openEditSequence(j, ["Remove silence"]);
  await overlay.locator('.app-catalog-tile[data-value="trim"]').first().click();
  const trim = overlay.locator('.app-edit-card[data-edit-kind="trim"]');
  await trim.getByRole("button", { name: "Settings" }).click();
  await trim.getByRole("button", { name: "5s", exact: true }).click();
  await trim.getByRole("button", { name: "Move up Trim or cut" }).click();
  assert.equal(await overlay.locator(".app-edit-count").textContent(), "2 edits selected");
  assert.equal(await overlay.locator('.app-edit-card[data-edit-index="0"] .app-edit-summary').textContent(), "Keep 5.00 seconds starting at 0.00 seconds");
  await j.inBothLooks("sequence-overlay");
  await closeOverlay(overlay);
  assert.match(await page.locator(".app-custom-card").textContent(), /Trim or cut, Normalize audio/);

  await page.getByRole("button", { name: "Next Step" }).click();
  await runToSuccess(j, "Edit audio files");

  const request = await startedRequest(j);
  assert.equal(request.preset, "builtin-cleanup");
  assert.equal(request.options.operations, '[{"kind":"trim","trim_start":"0.00","trim_duration":"5.00"},{"kind":"normalize"}]');
  const outputs = fs.readdirSync(j.file("in")).filter((name) => name.startsWith("tone-edited"));
  assert.equal(outputs.length, 1, `one edited file beside the input (${outputs.join(", ")})`);
  const seconds = probeMedia(j.file(`in/${outputs[0]}`)).duration;
  assert.ok(Math.abs(seconds - 5) < 0.2, `the edited file lasts 5 s (${seconds})`);
}
