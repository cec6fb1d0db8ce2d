// Without the helper programs, a PDF tool's input step still works, and its destination step
// waits with the set-up card and a disabled primary button saying why.
import assert from "node:assert/strict";
import { makePdf } from "../kit.mjs";

export const setup = { helpers: "fake", wait: "helpers" };

export default async function journey(j) {
  const { page } = j;
  assert.equal(await page.locator("#app").getAttribute("data-helpers-setup"), "failed");
  makePdf(j.file("in/a.pdf"));
  await page.locator('[data-sidebar-tool-id="pdf_compress"]').first().click();
  await j.drop([j.file("in/a.pdf")]);
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("radio", { name: /Best quality/ }).click();
  assert.equal(await page.getByRole("radio", { name: /Best quality/ }).getAttribute("aria-checked"), "true");
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.locator('[data-wizard-step="destination"]').waitFor();
  const card = page.locator('[data-progress-surface="helpers-setup"]');
  await card.getByRole("button", { name: "Try again" }).waitFor();
  const primary = page.getByRole("button", { name: "Make files smaller" });
  assert.equal(await primary.getAttribute("aria-disabled"), "true");
  assert.equal(await primary.getAttribute("data-tooltip"), "Helper tools could not be set up. Choose Try again above.");
  await primary.click({ force: true });
  assert.ok(!(await j.calls()).some((call) => call.name === "start_job"));
  await j.shot("destination-waiting");
  await j.expectAccessible();
}
