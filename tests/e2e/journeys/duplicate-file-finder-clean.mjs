// Two folders with two true copy pairs (one of 6 bytes), a same-size file that is not a copy,
// a unique file and two empty files: the scan finds the two groups, shows the small one's size
// in whole bytes, and deleting duplicates removes only the older copies.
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
  const tinyOlder = j.file("photos/tiny.txt", "6bytes");
  const tinyNewer = j.file("backup/tiny.txt", "6bytes");
  const empties = [j.file("photos/empty.log", ""), j.file("backup/empty.log", "")];
  fs.utimesSync(tinyOlder, new Date("2024-01-01T10:00:00Z"), new Date("2024-01-01T10:00:00Z"));
  fs.utimesSync(tinyNewer, new Date("2025-06-01T10:00:00Z"), new Date("2025-06-01T10:00:00Z"));
  fs.utimesSync(older, new Date("2024-01-01T10:00:00Z"), new Date("2024-01-01T10:00:00Z"));
  fs.utimesSync(newer, new Date("2025-06-01T10:00:00Z"), new Date("2025-06-01T10:00:00Z"));

  await page.locator('[data-sidebar-tool-id="duplicate_file_finder"]').first().click();
  await addFolder(j, path.dirname(older), true);
  await addFolder(j, path.dirname(newer), false);
  await j.inBothLooks("folders");
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("heading", { name: "Duplicates found" }).waitFor();
  const figures = await page.locator(".app-tool-figure").allTextContents();
  assert.deepEqual(figures.slice(0, 2), ["Duplicate groups2", "Extra copies2"]);
  await j.inBothLooks("scan-summary");

  await page.getByRole("button", { name: "Next Step" }).click();
  await page.locator('[data-wizard-step="destination"]').waitFor();
  await page.getByRole("button", { name: /View affected files/ }).click();
  await j.inBothLooks("clean-up");
  const planned = await page.locator(".app-tool-group .app-path").allTextContents();
  assert.deepEqual([...planned].sort(), [newer, older, tinyNewer, tinyOlder].sort());
  const sizes = await page.locator(".app-tool-group-head span").allTextContents();
  assert.ok(sizes.includes("6 B"), `group sizes ${sizes.join(", ")}`);
  j.expectInsideSandbox(planned);

  await page.getByRole("button", { name: "Run cleanup" }).click();
  const dialog = page.getByRole("dialog", { name: "Confirm cleanup" });
  await dialog.waitFor();
  assert.ok((await dialog.textContent()).includes("2 files will be deleted"));
  await j.inBothLooks("confirm");
  await dialog.getByRole("button", { name: "Yes, continue" }).click();
  await page.locator('[data-results-page="success"]').waitFor();
  await j.inBothLooks("results");

  assert.equal(fs.existsSync(older), false, "the older copy is gone");
  assert.equal(fs.existsSync(tinyOlder), false, "the older small copy is gone");
  for (const kept of [newer, sameSize, other, unique, tinyNewer, ...empties]) {
    assert.ok(fs.existsSync(kept), `${kept} is kept`);
  }
}
