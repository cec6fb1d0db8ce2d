// Cleanup Disk: the deep scan's network folders (one added, one with a comma refused) are not
// sent with a fast scan, which scans the sandbox's Desktop and Downloads; emptying a Desktop
// folder after confirming removes its files and counts one action this session.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startedRequest } from "../kit.mjs";

export default async function journey(j) {
  const { page } = j;
  const home = j.sandbox.home;
  const stuff = path.join(home, "Desktop", "old-stuff");
  fs.mkdirSync(path.join(stuff, "inner"), { recursive: true });
  fs.writeFileSync(path.join(stuff, "a.bin"), Buffer.alloc(96 * 1024, 1));
  fs.writeFileSync(path.join(stuff, "inner", "b.bin"), Buffer.alloc(32 * 1024, 2));
  fs.writeFileSync(path.join(home, "Downloads", "notes.txt"), "kept");
  const network = path.join(j.sandbox.files, "share");
  const comma = path.join(j.sandbox.files, "share,old");
  fs.mkdirSync(network);
  fs.mkdirSync(comma);

  await page.locator('[data-sidebar-tool-id="cleanup_disk"]').first().click();
  await j.inBothLooks("scan-type");
  await page.getByRole("radio", { name: /Deep/ }).click();
  await j.answerDialogs([network]);
  await page.getByRole("button", { name: "Add network folder" }).click();
  await page.locator(".app-tool-roots li").waitFor();
  await j.answerDialogs([comma]);
  await page.getByRole("button", { name: "Add network folder" }).click();
  await j.waitFor(async () => (await j.dialogCalls()).some((call) => JSON.stringify(call).includes("A folder whose path contains a comma cannot be added.")), {
    message: "the comma refusal",
  });
  assert.deepEqual(await page.locator(".app-tool-roots li").allTextContents(), [network]);
  await j.inBothLooks("deep");

  await page.getByRole("radio", { name: /Fast/ }).click();
  assert.equal(await page.locator(".app-tool-roots").count(), 0);
  await page.getByRole("button", { name: "Scan", exact: true }).click();
  await page.getByRole("heading", { name: "Disk scan complete" }).waitFor();
  const request = await startedRequest(j);
  assert.deepEqual(request.options, { action: "scan", scan_preset: "fast", extra_roots: "" });
  assert.ok((await page.locator("[data-cleanup-scanned]").textContent()).startsWith("Scanned 2 of 2 locations"));
  await j.inBothLooks("results");

  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: /Big folders/ }).click();
  const row = page.locator(".app-tool-row").filter({ hasText: stuff });
  await row.waitFor();
  await j.inBothLooks("clean-up");
  await row.getByRole("button", { name: "Empty folder: old-stuff" }).click();
  const dialog = page.getByRole("dialog", { name: "Confirm cleanup" });
  await dialog.waitFor();
  assert.ok((await dialog.textContent()).includes("This will permanently empty this folder. This cannot be undone."));
  j.expectInsideSandbox([await row.locator(".app-path").textContent()], "the folder to empty");
  await j.inBothLooks("confirm");
  await dialog.getByRole("button", { name: "Yes, continue" }).click();
  await page.waitForFunction(() => document.querySelector("[data-cleanup-session]")?.textContent?.endsWith("from 1 action so far."));
  assert.equal(await row.count(), 0, "the emptied folder is no longer listed");
  assert.deepEqual(fs.readdirSync(stuff), []);
  assert.ok(fs.existsSync(path.join(home, "Downloads", "notes.txt")));
  await j.inBothLooks("after-action");

  await page.getByRole("button", { name: "I'm done cleaning" }).click();
  await page.locator('[data-wizard-tool-id="cleanup_disk"]').waitFor({ state: "detached" });
}
