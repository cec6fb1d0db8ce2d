// Two PDFs made smaller with "Smaller file" (a song dropped beside them is left out at once, with
// the reason): the cards estimate from the inputs' sizes, the
// outputs lie beside the inputs with "-compressed" and pass qpdf's check, and the request the
// page sent holds only the tool's own keys.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { makePdf, realHelpers, runToSuccess, startedRequest } from "../kit.mjs";

export const setup = realHelpers;

// The link tools' script runtime is not on this machine and no PDF job runs it.
export function prepare(sandbox) {
  fs.writeFileSync(`${sandbox.tools}/bun`, "#!/bin/sh\nexit 0\n", { mode: 0o755 });
}

export default async function journey(j) {
  const { page } = j;
  const inputs = [makePdf(j.file("in/alpha.pdf"), { pages: 2 }), makePdf(j.file("in/beta.pdf"), { pages: 3 })];
  await page.locator('[data-sidebar-tool-id="pdf_compress"]').first().click();
  await j.answerDialogs([inputs]);
  await page.getByRole("button", { name: "Select File" }).click();
  await j.waitFor(async () => (await page.locator('.app-entry[data-status="ready"]').count()) === 2, { message: "both files to be ready" });
  const song = j.file("in/song.mp3", "not a document");
  await j.drop([song]);
  const alert = page.locator(".app-input-alert");
  await alert.waitFor();
  assert.equal(await alert.textContent(), `This file type is not supported.${song}This tool takes PDF files only.`);
  assert.equal(await page.locator(".app-input-heading").textContent(), "Selected PDFs (2)");
  await j.inBothLooks("refused-song");
  await page.getByRole("button", { name: "Next Step" }).click();

  const cards = page.locator(".app-quality-card");
  await page.locator(".app-quality-card .app-preset-helper", { hasText: "Before:" }).first().waitFor();
  const subtitles = await cards.locator(".app-preset-helper").allTextContents();
  assert.equal(subtitles.length, 3);
  for (const subtitle of subtitles) {
    assert.match(subtitle, /^Before: \d+\.\d MB {2}After: \d+\.\d MB$/);
  }
  assert.deepEqual(await cards.locator(".app-quality-estimate").allTextContents(), ["~65%", "~45%", "~20%"]);
  await page.getByRole("radio", { name: /Smaller file/ }).click();
  assert.equal(await page.getByRole("radio", { name: /Smaller file/ }).getAttribute("aria-checked"), "true");
  assert.ok((await cards.first().textContent()).startsWith("Recommended"));
  await j.inBothLooks("quality");

  await page.getByRole("button", { name: "Next Step" }).click();
  await runToSuccess(j, "Make files smaller");

  for (const name of ["alpha-compressed.pdf", "beta-compressed.pdf"]) {
    const output = j.file(`in/${name}`);
    assert.ok(fs.existsSync(output), `${name} lies beside its input`);
    const check = spawnSync("qpdf", ["--check", output], { encoding: "utf8" });
    assert.equal(check.status, 0, `qpdf --check ${name}: ${check.stdout}${check.stderr}`);
  }
  const request = await startedRequest(j);
  assert.deepEqual(Object.keys(request).sort(), ["dry_run", "inputs", "options", "preset", "tool_id", "urls"]);
  assert.equal(request.preset, "low");
  assert.deepEqual(request.inputs, inputs);
  assert.deepEqual(Object.keys(request.options).sort(), [
    "conflict_mode",
    "destination_mode",
    "destination_suffix",
    "new_folder_name",
    "unique_substring",
  ]);
}
