// A fresh data folder, then one job each of a PDF, a media and a housekeeping tool started from
// the sidebar: the dashboard's figures and newest rows are what get_activity_summary answers,
// and they stay so after the server restarts.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makeMedia, makePdf, placeBunStandIn, realHelpers, startWithFolder } from "../kit.mjs";

export const setup = { ...realHelpers, timeoutMs: 120000 };

export const prepare = placeBunStandIn;

const dashboardView = (page) =>
  page.evaluate(() => ({
    figures: Array.from(document.querySelectorAll(".app-figure")).map((item) => item.querySelector(".app-figure-value")?.textContent),
    rows: Array.from(document.querySelectorAll(".app-activity-row")).map((row) => row.querySelector(".has-text-weight-bold")?.textContent),
  }));

async function expectSummaryShown(j) {
  const summary = await j.invoke("get_activity_summary");
  const newest = summary.recent_records.slice(-3).reverse().map((record) => record.title);
  await j.page.locator('[data-sidebar-tool-id="dashboard"]').first().click();
  await j.waitFor(
    async () => {
      const view = await dashboardView(j.page);
      return view.rows.join("|") === newest.join("|") && view.figures[2] === String(summary.stats.successful_runs);
    },
    { message: "the dashboard to show the activity summary" },
  );
  const view = await dashboardView(j.page);
  assert.equal(view.figures[0], String(summary.stats.files_processed));
  return { summary, view };
}

async function finish(page, caption) {
  await page.getByRole("button", { name: caption, exact: true }).click();
  await page.locator('[data-results-page="success"]').waitFor();
  await page.locator('[data-results-page="success"]').getByRole("button", { name: "Done" }).click();
}

export default async function journey(j) {
  const { page } = j;
  assert.deepEqual((await j.invoke("get_activity_summary")).recent_records, []);

  makePdf(j.file("pdf/report.pdf"), { pages: 2 });
  await startWithFolder(j, "pdf_compress", j.file("pdf"), { steps: 2 });
  await finish(page, "Make files smaller");

  makeMedia(j.file("audio/tone.wav"), { kind: "audio", seconds: 1 });
  await startWithFolder(j, "audio_convert", j.file("audio"), { steps: 2 });
  await finish(page, "Convert audio files");

  fs.writeFileSync(path.join(j.sandbox.tmp, "loose.tmp"), Buffer.alloc(64 * 1024, 1));
  await page.locator('[data-sidebar-tool-id="temp_files_cleaner"]').first().click();
  await page.getByRole("radio", { name: /Fast/ }).click();
  await page.getByRole("button", { name: "Scan", exact: true }).click();
  await page.getByRole("heading", { name: "Space you can reclaim" }).waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Run cleanup" }).click();
  await page.getByRole("dialog", { name: "Confirm cleanup" }).getByRole("button", { name: "Yes, continue" }).click();
  await page.locator('[data-results-page="success"]').waitFor();

  const before = await expectSummaryShown(j);
  const tools = before.summary.recent_records.map((record) => record.tool);
  assert.ok(tools.length >= 3, `three runs recorded: ${tools.join(", ")}`);
  await j.inBothLooks("dashboard");

  await j.restartServer();
  const after = await expectSummaryShown(j);
  assert.deepEqual(after.summary, before.summary);
  assert.deepEqual(after.view, before.view);
}
