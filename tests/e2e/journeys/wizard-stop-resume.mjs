// Twelve PDFs stopped after the first finished file: the stopped page adds up to twelve, Resume
// sends only the files left, and the final page lists all twelve with the saving over all.
import assert from "node:assert/strict";
import { helperGate, makePdf, placeBunStandIn, placeGatedHelper, realHelpers, startWithFolder } from "../kit.mjs";

// Two real runs over twelve PDFs and four looks checked: more time than most journeys.
export const setup = { ...realHelpers, timeoutMs: 100000 };

// Ghostscript holds the second file until Resume, so the stop comes with one file done however
// busy the machine is.
export function prepare(sandbox) {
  placeBunStandIn(sandbox);
  placeGatedHelper(sandbox, "gs", 1);
}

const statValue = (scope, label) => scope.locator(".app-results-stat").filter({ hasText: label }).locator("dd").textContent();

export default async function journey(j) {
  const { page } = j;
  for (let index = 1; index <= 12; index += 1) {
    makePdf(j.file(`in/doc-${String(index).padStart(2, "0")}.pdf`), { pages: 3 });
  }
  await startWithFolder(j, "pdf_compress", j.file("in"), { steps: 2 });
  await page.getByRole("button", { name: "Make files smaller" }).click();
  await j.waitForEvent("job-progress", { predicate: (payload) => (payload.completed_files ?? 0) >= 1 });
  await helperGate(j, "gs").held();
  await j.inBothLooks("running");
  await page.getByRole("button", { name: "Cancel" }).click();

  const stopped = page.locator('[data-results-page="stopped"]');
  await stopped.waitFor();
  assert.equal(await stopped.locator("h2").textContent(), "Process cancelled");
  const completed = Number.parseInt(await statValue(stopped, "Completed"), 10);
  const pending = Number.parseInt(await statValue(stopped, "Not processed"), 10);
  assert.equal(completed, 1, "the file before the held one was done");
  assert.equal(completed + pending, 12);
  await j.inBothLooks("stopped");

  helperGate(j, "gs").open();
  await stopped.getByRole("button", { name: "Resume" }).click();
  const done = page.locator('[data-results-page="success"]');
  await done.waitFor();
  const starts = (await j.calls()).filter((call) => call.name === "start_job");
  assert.equal(starts.length, 2);
  assert.equal(starts[1].args.request.inputs.length, pending);
  assert.equal(await done.locator(".app-results-list").first().locator("li").count(), 12);
  assert.match(await statValue(done, "You saved"), /^-?\d+%$/);
  assert.equal(await statValue(done, "Compressed"), "12");
  assert.equal(helperGate(j, "gs").done().length, 12, "one finished Ghostscript run per file, none for the stopped one");
}
