// A trim start typed into the sequence card, a click into the length field and the length typed
// there, then Done straight after by a click that leaves the focus in the field as WebKit's does:
// the typed start and length are the ones the card, the request and the edited clip keep.
import assert from "node:assert/strict";
import { makeMedia, probeMedia, placeBunStandIn, realHelpers, runToSuccess, startWithFolder, openEditSequence, closeOverlay, startedRequest } from "../kit.mjs";

export const setup = realHelpers;

export const prepare = placeBunStandIn;

export default async function journey(j) {
  const { page } = j;
  makeMedia(j.file("in/clip.mp4"), { kind: "video", seconds: 5, width: 160, height: 120 });
  await startWithFolder(j, "video_edit", j.file("in"));

  const overlay = await openEditSequence(j, ["Resize", "Compress", "Normalize audio"]);
  await overlay.locator('.app-catalog-tile[data-value="trim"]').click();
  const trim = overlay.locator('.app-edit-card[data-edit-kind="trim"]');
  await trim.getByRole("button", { name: "Settings" }).click();
  const start = trim.getByRole("group", { name: "Start time" }).getByLabel("Seconds");
  await start.click();
  await page.keyboard.press("Control+A");
  await page.keyboard.type("3");
  const seconds = trim.locator('[data-field="duration_seconds"]');
  await seconds.click();
  assert.equal(await seconds.evaluate((field) => field === document.activeElement), true, "the length field has the focus");
  await page.keyboard.press("Control+A");
  await page.keyboard.type("1.2");
  await seconds.fill("1.5");
  await overlay.getByRole("button", { name: "Done" }).dispatchEvent("click");
  await overlay.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Edit custom sequence" }).click();
  await overlay.waitFor();
  assert.match(await trim.locator(".app-edit-summary").textContent(), /^Keep 1\.5 seconds/);
  await closeOverlay(overlay);

  await page.getByRole("button", { name: "Next Step" }).click();
  await runToSuccess(j, "Edit video files");
  const records = JSON.parse((await startedRequest(j)).options.operations);
  assert.deepEqual([records[0].kind, records[0].start_seconds, records[0].duration_seconds], ["trim", 3, 1.5]);
  const length = probeMedia(j.file("in/clip-edited.mp4")).duration;
  assert.ok(Math.abs(length - 1.5) < 0.15, `the edited clip lasts ${length} s`);
}
