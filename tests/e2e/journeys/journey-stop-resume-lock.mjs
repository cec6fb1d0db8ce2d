// Five PDFs locked, stopped while the third is held: the two before it are locked and nothing
// half-made stays; "Continue remaining files" locks the rest, each PDF exactly once.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { helperGate, makePdf, placeBunStandIn, placeGatedHelper, realHelpers } from "../kit.mjs";
import { chooseFolder, continueRemaining, expectEachOnce, passing, stopWhenHeld } from "../stopped_jobs.mjs";

export const setup = realHelpers;

export function prepare(sandbox) {
  placeBunStandIn(sandbox);
  placeGatedHelper(sandbox, "qpdf", passing);
}

const qpdfStatus = (...args) => spawnSync("qpdf", args).status;

export default async function journey(j) {
  const { page } = j;
  const secret = "stop & go";
  const folder = path.join(j.sandbox.files, "locks");
  const inputs = [1, 2, 3, 4, 5].map((index) => makePdf(path.join(folder, `doc-${index}.pdf`), { text: `Doc ${index}` }));
  await page.locator('[data-sidebar-tool-id="pdf_password"]').first().click();
  const wizard = page.locator('.app-wizard[data-wizard-tool-id="pdf_password"]');
  await chooseFolder(j, wizard, folder);
  await wizard.getByLabel("Password", { exact: true }).fill(secret);
  await wizard.getByLabel("Confirm password").fill(secret);
  await wizard.locator(".app-password-helper", { hasText: "The passwords match." }).waitFor();
  await wizard.getByRole("button", { name: "Next Step" }).click();
  await wizard.getByRole("button", { name: "Lock PDF files" }).click();

  const stopped = await stopWhenHeld(j, wizard, "qpdf");
  assert.equal(await stopped.locator("h2").textContent(), "Stopped early");
  const locked = inputs.filter((file) => qpdfStatus("--requires-password", file) === 0);
  assert.deepEqual(locked, inputs.slice(0, passing), "the files before the held one are locked");
  assert.deepEqual(fs.readdirSync(folder).sort(), inputs.map((file) => path.basename(file)), "no temporary or backup file stays after the stop");

  const { done, requests } = await continueRemaining(j, wizard, stopped, "pdf_password", "qpdf");
  assert.deepEqual(requests[1].inputs, inputs.slice(passing), "the resume sends only the files left");
  // A file locked twice would be skipped as already locked.
  await wizard.locator(".app-results-stat", { hasText: "Updated" }).locator("dd", { hasText: String(inputs.length - passing) }).waitFor();
  assert.equal(await wizard.locator(".app-results-stat", { hasText: "Skipped" }).locator("dd").textContent(), "—");

  expectEachOnce(helperGate(j, "qpdf").done(), inputs, "PDF");
  assert.deepEqual(fs.readdirSync(folder).sort(), inputs.map((file) => path.basename(file)), "only the locked PDFs are in the folder");
  for (const file of inputs) {
    assert.equal(qpdfStatus("--requires-password", file), 0, `${file} needs a password`);
    assert.equal(qpdfStatus(`--password=${secret}`, "--check", file), 0, `${file} opens with the password`);
  }
  await done.getByRole("button", { name: "Done" }).click();
}
