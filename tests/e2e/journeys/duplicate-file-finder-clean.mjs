// Two folders with one true copy pair, a same-size file that is not a copy and a unique file:
// the scan finds one group, and deleting duplicates removes only the older copy.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

async function addFolder(j, folder, first) {
  const { page } = j;
  if (!first) {
    await page.getByRole("button", { name: "Add more folders" }).click();
  }
  await j.answerDialogs([folder]);
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator(`.app-entry[data-status="ready"] .app-path:text-is("${folder}")`).waitFor();
}

export default async function journey(j) {
  const { page } = j;
  const copy = "the same bytes in two places\n".repeat(400);
  const older = j.file("photos/holiday.jpg", copy);
  const newer = j.file("backup/holiday-copy.jpg", copy);
  const sameSize = j.file("photos/notes.txt", "a".repeat(copy.length));
  const other = j.file("backup/other.txt", "b".repeat(copy.length));
  const unique = j.file("backup/unique.txt", "only here");
  fs.utimesSync(older, new Date("2024-01-01T10:00:00Z"), new Date("2024-01-01T10:00:00Z"));
  fs.utimesSync(newer, new Date("2025-06-01T10:00:00Z"), new Date("2025-06-01T10:00:00Z"));

  await page.locator('[data-sidebar-tool-id="duplicate_file_finder"]').first().click();
  await addFolder(j, path.dirname(older), true);
  await addFolder(j, path.dirname(newer), false);
  await j.inBothLooks("folders");
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("heading", { name: "Duplicates found" }).waitFor();
  const figures = await page.locator(".app-tool-figure").allTextContents();
  assert.deepEqual(figures.slice(0, 2), ["Duplicate groups1", "Extra copies1"]);
  await j.inBothLooks("scan-summary");

  await page.getByRole("button", { name: "Next Step" }).click();
  await page.locator('[data-wizard-step="destination"]').waitFor();
  await page.getByRole("button", { name: /View affected files/ }).click();
  await j.inBothLooks("clean-up");
  const planned = await page.locator(".app-tool-group .app-path").allTextContents();
  assert.deepEqual(planned, [newer, older]);
  j.expectInsideSandbox(planned);

  await page.getByRole("button", { name: "Run cleanup" }).click();
  const dialog = page.getByRole("dialog", { name: "Confirm cleanup" });
  await dialog.waitFor();
  assert.ok((await dialog.textContent()).includes("1 file will be deleted"));
  await j.inBothLooks("confirm");
  await dialog.getByRole("button", { name: "Yes, continue" }).click();
  await page.locator('[data-results-page="success"]').waitFor();
  await j.inBothLooks("results");

  assert.equal(fs.existsSync(older), false, "the older copy is gone");
  for (const kept of [newer, sameSize, other, unique]) {
    assert.ok(fs.existsSync(kept), `${kept} is kept`);
  }
}
