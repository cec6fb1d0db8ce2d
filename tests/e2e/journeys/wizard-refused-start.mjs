// A split that runs when the page loads is adopted; meanwhile a compression's Start waits and says
// why, and the split's end clears its mark, moves its own wizard and lets the compression start.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makePdf, placeBunStandIn } from "../kit.mjs";

export const setup = { helpers: "fake", systemHelpers: ["gs", "ffmpeg", "ffprobe", "yt-dlp"], wait: "helpers" };

export const prepare = placeBunStandIn;

export default async function journey(j) {
  const { page } = j;
  j.fakeHelper("qpdf", { sleepSeconds: 6 });
  const split = makePdf(j.file("split/a.pdf"), { pages: 2 });
  const out = path.join(j.sandbox.files, "split-out");
  fs.mkdirSync(out);
  await j.invoke("start_job", {
    request: {
      tool_id: "pdf_split",
      inputs: [split],
      urls: [],
      output_dir: out,
      dry_run: false,
      options: { split_mode: "all_pages", destination_mode: "output_directory" },
    },
  });
  await j.reload();
  const splitItem = page.locator('[data-sidebar-tool-id="pdf_split"]').first();
  await page.waitForFunction(() => document.querySelector('[data-sidebar-tool-id="pdf_split"]')?.getAttribute("data-running") === "true");

  makePdf(j.file("in/b.pdf"));
  await page.locator('[data-sidebar-tool-id="pdf_compress"]').first().click();
  await j.drop([j.file("in/b.pdf")]);
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Next Step" }).click();
  const start = page.getByRole("button", { name: "Make files smaller" });
  assert.equal(await start.getAttribute("aria-disabled"), "true");
  assert.equal(await start.getAttribute("data-tooltip"), "Split PDFs is still running. Start this once it has finished.");
  // A click on the waiting button (forced: Playwright itself waits for an enabled one) starts nothing.
  await start.click({ force: true });
  assert.equal(await page.locator('[data-wizard-tool-id="pdf_compress"][data-wizard-step="destination"]').count(), 1, "no failure page");
  assert.equal(await splitItem.getAttribute("data-running"), "true", "the split stays followed");
  await j.inBothLooks("start-waits");

  await j.waitForEvent("job-complete", { predicate: (payload) => payload.tool_id === "pdf_split" });
  await page.waitForFunction(() => document.querySelector('[data-sidebar-tool-id="pdf_split"]')?.getAttribute("data-running") === "false");
  await page.waitForFunction(() => document.querySelector('[data-action="wizard-next"]')?.hasAttribute("aria-disabled") === false);
  await splitItem.click();
  await page.locator('[data-wizard-tool-id="pdf_split"][data-wizard-step="results"]').waitFor();
  await page.locator('[data-sidebar-tool-id="pdf_compress"]').first().click();
  await page.locator('[data-wizard-tool-id="pdf_compress"][data-wizard-step="destination"]').waitFor();
  assert.equal(await start.getAttribute("aria-disabled"), null);
}
