// Filters of the clean-up step: with images only, a png and a txt copy of the same bytes keep
// the newer txt and plan the png; a 5 MB minimum leaves nothing and disables Run cleanup.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

export default async function journey(j) {
  const { page } = j;
  const bytes = "picture bytes\n".repeat(300);
  const png = j.file("mixed/logo.png", bytes);
  const txt = j.file("mixed/logo.txt", bytes);
  fs.utimesSync(png, new Date("2024-01-01T10:00:00Z"), new Date("2024-01-01T10:00:00Z"));
  fs.utimesSync(txt, new Date("2025-01-01T10:00:00Z"), new Date("2025-01-01T10:00:00Z"));

  await page.locator('[data-sidebar-tool-id="duplicate_file_finder"]').first().click();
  await j.answerDialogs([path.dirname(png)]);
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("heading", { name: "Duplicates found" }).waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();

  await page.getByRole("radio", { name: /Images only/ }).click();
  await page.getByRole("button", { name: /View affected files/ }).click();
  const keep = page.locator(".app-tool-group li").filter({ hasText: "Keep" }).locator(".app-path");
  assert.equal(await keep.textContent(), txt);
  const deleted = page.locator(".app-tool-group li").filter({ hasText: "Delete" }).locator(".app-path");
  assert.deepEqual(await deleted.allTextContents(), [png]);
  await j.inBothLooks("images-scope");

  const minimum = page.getByLabel("Files bigger than");
  await minimum.fill("5");
  await minimum.press("Tab");
  const run = page.getByRole("button", { name: "Run cleanup" });
  await page.waitForFunction(() => document.querySelector('[data-action="wizard-next"]')?.getAttribute("aria-disabled") === "true");
  assert.equal(await run.getAttribute("data-tooltip"), "No duplicate files match your current filters.");
  assert.equal(await page.locator(".app-tool-live-figure").textContent(), "0 files will be deleted · 0 B freed");
  assert.equal(await page.locator(".app-tool-empty").textContent(), "No files match your current filters.");
  await j.inBothLooks("minimum-size");
  await run.click({ force: true });
  assert.equal(await page.getByRole("dialog").count(), 0, "no confirmation without a file to clean");
  assert.ok(fs.existsSync(png) && fs.existsSync(txt));
}
