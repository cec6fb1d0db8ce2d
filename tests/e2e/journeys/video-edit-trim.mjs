// A trim start typed into the sequence card, a click into the length field and the length typed
// there, then Done straight after by a click that leaves the focus in the field as WebKit's does:
// the typed start and length are the ones the card, the request and the edited clip keep.
import assert from "node:assert/strict";
import path from "node:path";
import { makeMedia, probeMedia, placeBunStandIn } from "../kit.mjs";

export const setup = { helpers: "fake", systemHelpers: ["gs", "qpdf", "ffmpeg", "ffprobe", "yt-dlp"], wait: "helpers" };

export const prepare = placeBunStandIn;

export default async function journey(j) {
  const { page } = j;
  makeMedia(j.file("in/clip.mp4"), { kind: "video", seconds: 5, width: 160, height: 120 });
  await page.locator('[data-sidebar-tool-id="video_edit"]').first().click();
  await j.answerDialogs([path.join(j.sandbox.files, "in")]);
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();

  await page.getByRole("button", { name: "Create a custom sequence" }).click();
  const overlay = page.getByRole("dialog", { name: "Build your edit sequence" });
  await overlay.waitFor();
  for (const label of ["Resize", "Compress", "Normalize audio"]) {
    await overlay.getByRole("button", { name: `Remove ${label}`, exact: true }).click();
  }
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
  await overlay.getByRole("button", { name: "Done" }).click();
  await overlay.waitFor({ state: "detached" });

  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Edit video files", exact: true }).click();
  await page.locator('[data-results-page="success"]').waitFor();
  const calls = await j.calls();
  const records = JSON.parse(calls.find((call) => call.name === "start_job").args.request.options.operations);
  assert.deepEqual([records[0].kind, records[0].start_seconds, records[0].duration_seconds], ["trim", 3, 1.5]);
  const length = probeMedia(j.file("in/clip-edited.mp4")).duration;
  assert.ok(Math.abs(length - 1.5) < 0.15, `the edited clip lasts ${length} s`);
}
