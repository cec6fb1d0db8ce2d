// Temporary files of the sandbox's TMPDIR found by a fast scan and removed after confirming;
// the results page reports the space.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startedRequest } from "../kit.mjs";

export default async function journey(j) {
  const { page } = j;
  const tmp = j.sandbox.tmp;
  const loose = path.join(tmp, "loose.tmp");
  const nested = path.join(tmp, "app-cache", "part.bin");
  fs.writeFileSync(loose, Buffer.alloc(64 * 1024, 1));
  fs.mkdirSync(path.dirname(nested));
  fs.writeFileSync(nested, Buffer.alloc(128 * 1024, 2));

  await page.locator('[data-sidebar-tool-id="temp_files_cleaner"]').first().click();
  await page.getByRole("radio", { name: /Fast/ }).click();
  await j.inBothLooks("scan-depth");
  await page.getByRole("button", { name: "Scan", exact: true }).click();
  await page.getByRole("heading", { name: "Space you can reclaim" }).waitFor();
  const request = await startedRequest(j);
  assert.deepEqual(request.options, { action: "scan", scan_preset: "shallow", category_ids: "user_temp" });
  await page.getByRole("button", { name: /User temp folder/ }).click();
  await j.inBothLooks("scan-summary");

  await page.getByRole("button", { name: "Next Step" }).click();
  await page.locator('[data-wizard-step="destination"]').waitFor();
  await j.inBothLooks("clean-up");
  await page.getByRole("button", { name: "Run cleanup" }).click();
  const dialog = page.getByRole("dialog", { name: "Confirm cleanup" });
  await dialog.waitFor();
  // The plan's folders are the scanned categories' roots, as the finished scan reported them.
  const scan = (await j.invoke("get_job_state")).result.temp_files_cleaner;
  const roots = scan.categories.filter((category) => category.size_bytes > 0).flatMap((category) => category.root_paths);
  assert.deepEqual(roots, [tmp]);
  j.expectInsideSandbox(roots, "a folder to clean");
  await j.inBothLooks("confirm");
  await dialog.getByRole("button", { name: "Yes, continue" }).click();
  const success = page.locator('[data-results-page="success"]');
  await success.waitFor();
  await j.inBothLooks("results");
  assert.equal(fs.existsSync(loose), false);
  assert.equal(fs.existsSync(nested), false);
  const reclaimed = await success.locator(".app-results-stat").filter({ hasText: "Space reclaimed" }).locator("dd").textContent();
  assert.notEqual(reclaimed, "0 B");
}
