// A split that runs when the page loads is adopted; a compression started meanwhile is refused
// with the core's sentence, and the split's end still clears its mark and moves its own wizard.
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
      options: { split_mode: "all_pages", destination_mode: "output_directory", destination_folder: out },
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
  await page.getByRole("button", { name: "Make files smaller" }).click();
  const failed = page.locator('[data-results-page="failed"]');
  await failed.waitFor();
  assert.equal(await failed.locator("h2").textContent(), "Could not finish");
  assert.equal(await failed.locator("[data-results-error]").textContent(), "Another job is already running.");
  assert.equal(await splitItem.getAttribute("data-running"), "true", "the split stays followed");

  await j.waitForEvent("job-complete", { predicate: (payload) => payload.tool_id === "pdf_split" });
  await page.waitForFunction(() => document.querySelector('[data-sidebar-tool-id="pdf_split"]')?.getAttribute("data-running") === "false");
  await splitItem.click();
  await page.locator('[data-wizard-tool-id="pdf_split"][data-wizard-step="results"]').waitFor();
  await page.locator('[data-sidebar-tool-id="pdf_compress"]').first().click();
  assert.equal(await page.locator("[data-results-error]").textContent(), "Another job is already running.");
}
