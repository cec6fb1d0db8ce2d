// Cleanup Disk where the Downloads folder lies inside the Desktop: the rows Desktop/Downloads
// and Downloads/old-stuff hold the same bytes, which the concentration counts once; emptying
// old-stuff shrinks the Downloads row that holds it, and the focus goes to the line that
// reports what was reclaimed, never to the next row's Empty folder.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

const kib = 1024;

export function prepare(sandbox) {
  const downloads = path.join(sandbox.home, "Desktop", "Downloads");
  fs.mkdirSync(path.join(downloads, "old-stuff"), { recursive: true });
  fs.writeFileSync(path.join(downloads, "old-stuff", "a.bin"), Buffer.alloc(300 * kib, 1));
  fs.writeFileSync(path.join(downloads, "keep.bin"), Buffer.alloc(100 * kib, 2));
  fs.mkdirSync(path.join(sandbox.home, "Desktop", "notes"));
  fs.writeFileSync(path.join(sandbox.home, "Desktop", "notes", "n.txt"), Buffer.alloc(50 * kib, 3));
  fs.mkdirSync(path.join(sandbox.home, ".config"), { recursive: true });
  fs.writeFileSync(path.join(sandbox.home, ".config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Desktop/Downloads"\n');
}

const rowSize = (page, label) =>
  page.locator(".app-tool-row").filter({ has: page.locator(".app-tool-row-label", { hasText: new RegExp(`^${label}$`) }) }).locator(".app-tool-row-size").textContent();

export default async function journey(j) {
  const { page } = j;
  await page.locator('[data-sidebar-tool-id="cleanup_disk"]').first().click();
  await page.getByRole("radio", { name: /Fast/ }).click();
  await page.getByRole("button", { name: "Scan", exact: true }).click();
  await page.getByRole("heading", { name: "Disk scan complete" }).waitFor();
  const concentration = await page.locator(".app-wizard-body").textContent();
  const percent = Number(concentration.match(/About (\d+)% of scanned data is in 5 folders\./)?.[1]);
  assert.equal(percent, 100, concentration);
  await j.inBothLooks("results");

  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: /Big folders/ }).click();
  assert.equal(await rowSize(page, "Downloads"), "400 KB");
  assert.equal(await rowSize(page, "old-stuff"), "300 KB");
  const empty = page.getByRole("button", { name: "Empty folder: old-stuff" });
  await empty.focus();
  await page.keyboard.press("Enter");
  const dialog = page.getByRole("dialog", { name: "Confirm cleanup" });
  await dialog.waitFor();
  j.expectInsideSandbox([path.join(j.sandbox.home, "Desktop", "Downloads", "old-stuff")], "the folder to empty");
  await dialog.getByRole("button", { name: "Yes, continue" }).focus();
  await page.keyboard.press("Enter");
  await dialog.waitFor({ state: "detached" });
  const report = page.locator("[data-cleanup-session]");
  await page.waitForFunction(() => document.querySelector("[data-cleanup-session]")?.textContent?.endsWith("from 1 action so far."));
  assert.equal(await report.evaluate((element) => element === document.activeElement), true, "the focus is on the line that reports the result");
  assert.equal(await rowSize(page, "Downloads"), "100 KB", "the row that held the emptied folder shows its new size");
  assert.equal(await page.getByRole("button", { name: "Empty folder: old-stuff" }).count(), 0);
  assert.deepEqual(fs.readdirSync(path.join(j.sandbox.home, "Desktop", "Downloads", "old-stuff")), []);
  await j.inBothLooks("after-empty");
}
