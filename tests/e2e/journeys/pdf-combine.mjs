// Three PDFs combined in a new order: "To top" and Remove in the rearrange overlay; back on the
// input step the removed one is gone from the list too and a fourth file comes in; the result "Report.PDF"
// goes into a folder named with ";", "=" and "%", with its pages in order; after a reload the
// destination card names that exact folder. Before a folder is chosen the card names the
// default one, the Desktop.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { makePdf, realHelpers, runToSuccess } from "../kit.mjs";

export const setup = realHelpers;

export function prepare(sandbox) {
  fs.writeFileSync(`${sandbox.tools}/bun`, "#!/bin/sh\nexit 0\n", { mode: 0o755 });
}

const rows = (page, selector) => page.locator(selector).allTextContents();

async function addFiles(j, files) {
  const { page } = j;
  const before = await page.locator('.app-entry[data-status="ready"]').count();
  await j.answerDialogs([files]);
  // The panel may still be loading (after a reload).
  await page.locator('[data-action="choose-files"], [data-action="toggle-input-add-more"]').first().waitFor();
  const choose = page.getByRole("button", { name: "Select File" });
  if ((await choose.count()) === 0) {
    await page.locator('[data-action="toggle-input-add-more"]').click();
  }
  await page.getByRole("button", { name: "Select File" }).click();
  await j.waitFor(async () => (await page.locator('.app-entry[data-status="ready"]').count()) === before + files.length, {
    message: "the files to be ready",
  });
}

export default async function journey(j) {
  const { page } = j;
  const alpha = makePdf(j.file("in/alpha.pdf"), { pages: 1, text: "Alpha" });
  const bravo = makePdf(j.file("in/bravo.pdf"), { pages: 2, text: "Bravo" });
  const charlie = makePdf(j.file("in/charlie.pdf"), { pages: 1, text: "Charlie" });
  const delta = makePdf(j.file("in/delta.pdf"), { pages: 2, text: "Delta" });
  await page.locator('[data-sidebar-tool-id="pdf_merge"]').first().click();
  await addFiles(j, [alpha, bravo, charlie]);
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.locator(".app-merge-stat-label", { hasText: "total size" }).waitFor();

  await page.getByRole("button", { name: "Rearrange PDFs" }).click();
  const dialog = page.getByRole("dialog", { name: "Rearrange PDFs" });
  await dialog.waitFor();
  await dialog.getByRole("checkbox", { name: "Select charlie.pdf" }).check();
  await dialog.getByRole("button", { name: "To top" }).click();
  assert.deepEqual(await rows(page, ".app-merge-row .app-merge-name"), ["charlie.pdf", "alpha.pdf", "bravo.pdf"]);
  // The moved row is let go, so Remove takes only what is ticked next.
  assert.equal(await dialog.getByRole("checkbox", { name: "Select charlie.pdf" }).isChecked(), false);
  // By keyboard: Space on a row's box selects it.
  await dialog.getByRole("checkbox", { name: "Select bravo.pdf" }).focus();
  await page.keyboard.press("Space");
  assert.equal(await dialog.getByRole("checkbox", { name: "Select bravo.pdf" }).isChecked(), true);
  await j.inBothLooks("rearrange");
  await dialog.getByRole("button", { name: "Remove" }).click();
  assert.deepEqual(await rows(page, ".app-merge-row .app-merge-name"), ["charlie.pdf", "alpha.pdf"]);
  // The focus goes to the overlay's title, not on to Cancel.
  const focused = () => page.evaluate(() => (document.activeElement?.closest(".app-overlay-header") ? document.activeElement.textContent : document.activeElement?.textContent));
  assert.equal(await focused(), "Rearrange PDFs");
  await dialog.getByRole("button", { name: "Done" }).click();
  await dialog.waitFor({ state: "detached" });
  await j.inBothLooks("order");

  await page.getByRole("button", { name: "Previous Step" }).click();
  assert.equal(await page.locator(".app-input-heading").textContent(), "Selected files (2)");
  assert.deepEqual(await rows(page, ".app-entry .app-entry-name"), ["alpha.pdf", "charlie.pdf"]);
  await addFiles(j, [delta]);
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.waitForFunction(() => document.querySelectorAll(".app-merge-item .app-merge-name").length === 3);
  assert.deepEqual(await rows(page, ".app-merge-item .app-merge-name"), ["charlie.pdf", "alpha.pdf", "delta.pdf"]);

  await page.getByRole("button", { name: "Next Step" }).click();
  const card = page.locator(".app-destination-card .app-summary-item");
  assert.equal(await card.nth(1).textContent(), "Saved on your Desktop", "the default save folder is named");
  await j.inBothLooks("destination-default");
  const folder = path.join(j.sandbox.files, "out;x=1%2");
  fs.mkdirSync(folder);
  await page.getByRole("button", { name: "Change destination" }).click();
  const destination = page.getByRole("dialog", { name: "Change destination" });
  await destination.getByLabel("File name").fill("Report.PDF");
  await j.answerDialogs([folder]);
  await destination.getByRole("button", { name: "Choose folder" }).click();
  await page.waitForFunction((chosen) => document.querySelector("#merge-folder-pdf_merge")?.value === chosen, folder);
  await destination.getByRole("button", { name: "Done" }).click();
  await destination.waitFor({ state: "detached" });
  assert.deepEqual((await card.allTextContents()).slice(0, 2), ["Use the file name 'Report.PDF'", `Saved in '${folder}'`]);

  await runToSuccess(j, "Combine files");
  const output = path.join(folder, "Report.PDF");
  assert.ok(fs.existsSync(output), "Report.PDF in the chosen folder");
  assert.equal(spawnSync("qpdf", ["--show-npages", output], { encoding: "utf8" }).stdout.trim(), "4");
  const text = spawnSync("pdftotext", [output, "-"], { encoding: "utf8" }).stdout;
  const pages = text.split("\f").map((item) => item.trim()).filter(Boolean);
  assert.deepEqual(pages, ["Charlie 1", "Alpha 1", "Delta 1", "Delta 2"]);

  await j.reload();
  await page.locator('[data-sidebar-tool-id="pdf_merge"]').first().click();
  await addFiles(j, [alpha, bravo]);
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Next Step" }).click();
  assert.deepEqual((await card.allTextContents()).slice(0, 2), ["Use the file name 'Report.PDF'", `Saved in '${folder}'`]);
}
