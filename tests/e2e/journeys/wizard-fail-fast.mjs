// A PDF removed after it was scanned makes the job fail at once: the failure page shows, no
// sidebar item stays marked running, and the next start runs.
import assert from "node:assert/strict";
import fs from "node:fs";
import { makePdf, placeBunStandIn, realHelpers, runToSuccess } from "../kit.mjs";

export const setup = realHelpers;

export const prepare = placeBunStandIn;

export default async function journey(j) {
  const { page } = j;
  const file = makePdf(j.file("in/gone.pdf"));
  await page.locator('[data-sidebar-tool-id="pdf_compress"]').first().click();
  await j.drop([file]);
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Next Step" }).click();
  fs.rmSync(file);
  await page.getByRole("button", { name: "Make files smaller" }).click();
  const failed = page.locator('[data-results-page="failed"]');
  await failed.waitFor();
  assert.equal(await failed.locator("h2").textContent(), "Could not finish");
  await j.waitFor(async () => (await page.locator('[data-sidebar-tool-id][data-running="true"]').count()) === 0, {
    message: "no sidebar item marked running",
  });
  await j.inBothLooks("failed");

  makePdf(file);
  await failed.getByRole("button", { name: "Compress more files" }).click();
  await j.drop([file]);
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Next Step" }).click();
  await runToSuccess(j, "Make files smaller");
  assert.equal((await j.calls()).filter((call) => call.name === "start_job").length, 2);
}
