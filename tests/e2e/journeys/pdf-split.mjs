// Pages out of a five-page PDF: a range of billions of pages is read at once, and "2, 4" gives
// two one-page files in the default save folder.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { makePdf, realHelpers, runToSuccess } from "../kit.mjs";

export const setup = realHelpers;

export function prepare(sandbox) {
  fs.writeFileSync(`${sandbox.tools}/bun`, "#!/bin/sh\nexit 0\n", { mode: 0o755 });
}

export default async function journey(j) {
  const { page } = j;
  const input = makePdf(j.file("in/five.pdf"), { pages: 5, text: "Sheet" });
  const saveFolder = (await j.invoke("get_app_info")).default_save_folder;
  const before = new Set(fs.existsSync(saveFolder) ? fs.readdirSync(saveFolder) : []);
  await page.locator('[data-sidebar-tool-id="pdf_split"]').first().click();
  await j.answerDialogs([[input]]);
  await page.getByRole("button", { name: "Select File" }).click();
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("radio", { name: /Extract specific pages/ }).click();

  const field = page.getByLabel("Pages to extract");
  const next = page.getByRole("button", { name: "Next Step" });
  assert.equal(await next.getAttribute("aria-disabled"), "true");
  await field.fill("1-4000000000");
  assert.equal(await next.getAttribute("aria-disabled"), null, "the step may go on as soon as the range is typed");
  await field.fill("4-2");
  await page.locator(".app-step-issue", { hasText: "Page range '4-2' is backwards." }).waitFor();
  await field.fill("2, 4");
  await j.inBothLooks("options");
  await page.getByRole("button", { name: "More options" }).click();
  await page.getByRole("dialog", { name: "More options" }).waitFor();
  await j.inBothLooks("more-options");
  await page.getByRole("dialog", { name: "More options" }).getByRole("button", { name: "Cancel" }).click();

  await next.click();
  await runToSuccess(j, "Split pages");
  const made = fs.readdirSync(saveFolder).filter((name) => !before.has(name) && name.endsWith(".pdf")).sort();
  assert.equal(made.length, 2, `two files in ${saveFolder}: ${made.join(", ")}`);
  const texts = made.map((name) => {
    const file = path.join(saveFolder, name);
    assert.equal(spawnSync("qpdf", ["--show-npages", file], { encoding: "utf8" }).stdout.trim(), "1");
    return spawnSync("pdftotext", [file, "-"], { encoding: "utf8" }).stdout.trim();
  });
  assert.deepEqual(texts.sort(), ["Sheet 2", "Sheet 4"]);
}
