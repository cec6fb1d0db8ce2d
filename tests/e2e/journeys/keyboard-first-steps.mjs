// A new user at the keyboard: the skip link leads past the sidebar, an opened tool has the focus
// on its heading, Ctrl+A selects only inside a field, Enter held on Remove takes one edit, and
// Escape puts back the sequence the overlay opened with.
import assert from "node:assert/strict";
import path from "node:path";
import { makeMedia, placeBunStandIn, realHelpers } from "../kit.mjs";

export const setup = realHelpers;

export const prepare = placeBunStandIn;

const focused = (page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    return { tag: active?.tagName ?? "", text: active?.textContent?.trim() ?? "", inMain: active?.closest("main") !== null };
  });
const selectedText = (page) => page.evaluate(() => window.getSelection()?.toString() ?? "");

export default async function journey(j) {
  const { page } = j;
  makeMedia(j.file("in/clip.mp4"), { kind: "video", seconds: 1, width: 320, height: 240 });

  await page.keyboard.press("Tab");
  assert.deepEqual(await focused(page), { tag: "A", text: "Skip to main content", inMain: false });
  const box = await page.locator(".app-skip-link").boundingBox();
  assert.ok(box && box.y >= 0, "the focused skip link is on screen");
  await j.shot("skip-link");
  await page.keyboard.press("Enter");
  assert.equal((await focused(page)).tag, "MAIN");
  await page.keyboard.press("Tab");
  assert.equal((await focused(page)).inMain, true, "Tab after the skip link stays in the main region");

  await page.keyboard.press("Control+A");
  assert.equal(await selectedText(page), "", "Ctrl+A outside a field selects nothing");

  await page.locator('[data-sidebar-tool-id="video_edit"]').first().click();
  assert.deepEqual(await focused(page), { tag: "H1", text: "Edit Video Files", inMain: true });
  await page.keyboard.press("Tab");
  assert.equal((await focused(page)).inMain, true, "one Tab from the heading is a control of the tool");

  await j.answerDialogs([path.join(j.sandbox.files, "in")]);
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Create a custom sequence" }).click();
  const overlay = page.getByRole("dialog", { name: "Build your edit sequence" });
  await overlay.waitFor();
  const count = overlay.locator(".app-edit-count");
  const opened = await overlay.locator(".app-edit-card").count();
  assert.ok(opened >= 2, "the template brings edits along");

  await overlay.locator('[data-action="edit-remove"]').first().focus();
  for (let press = 0; press < 3; press += 1) {
    await page.keyboard.press("Enter");
  }
  assert.equal(await overlay.locator(".app-edit-card").count(), opened - 1, "three Enters remove one edit");
  assert.deepEqual(await focused(page), { tag: "P", text: await count.textContent(), inMain: true });

  const search = overlay.getByLabel("Search edits");
  await search.fill("mute");
  await page.keyboard.press("Control+A");
  assert.deepEqual(await search.evaluate((field) => [field.selectionStart, field.selectionEnd]), [0, 4]);
  await search.fill("");
  await j.shot("sequence-after-removal");

  await page.keyboard.press("Escape");
  await overlay.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Create a custom sequence" }).click();
  await overlay.waitFor();
  assert.equal(await overlay.locator(".app-edit-card").count(), opened, "Escape put the removed edit back");
  await j.shot("sequence-after-escape");
}
