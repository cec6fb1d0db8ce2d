// The dashboard after real jobs: the three figures and the newest rows follow the activity
// history; a running job's row is patched in place and leaves when the job completes; a title
// from the history file is shown as text.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makePdf } from "../kit.mjs";

export function prepare(sandbox) {
  const folder = path.join(sandbox.data, "activity");
  fs.mkdirSync(folder, { recursive: true });
  const fields = ["1", "prepared-1", "pdf_split", "success", "<b>&amp;", "", "1700000000", "1700000042", "42", "1", "2", "0", "0", "", "", ""];
  fs.writeFileSync(path.join(folder, "activity-log-v1.tsv"), `${fields.join("\t")}\n`);
}

const dashboardView = (page) =>
  page.evaluate(() => ({
    figures: Array.from(document.querySelectorAll(".app-figure")).map((item) => ({
      value: item.querySelector(".app-figure-value")?.textContent,
      label: item.querySelector(".app-figure-label")?.textContent,
    })),
    rows: Array.from(document.querySelectorAll(".app-activity-row")).map((row) => ({
      title: row.querySelector(".has-text-weight-bold")?.textContent,
      detail: row.querySelector(".app-activity-detail")?.textContent,
      badge: row.querySelector(".app-status-tag")?.textContent,
    })),
  }));

async function runJob(j, request) {
  const before = (await j.events()).filter((item) => item.event === "job-complete").length;
  await j.invoke("start_job", { request: { urls: [], dry_run: false, ...request } });
  await j.waitFor(async () => (await j.events()).filter((item) => item.event === "job-complete").length > before, {
    message: `${request.tool_id} to complete`,
  });
  await j.invoke("clear_job");
}

// The page shows what get_activity_summary answers, once its refresh after the job is in.
async function expectSummaryShown(j) {
  const summary = await j.invoke("get_activity_summary");
  const newest = summary.recent_records.slice(-3).reverse().map((record) => record.title);
  await j.waitFor(
    async () => {
      const view = await dashboardView(j.page);
      return view.rows.map((row) => row.title).join("|") === newest.join("|") &&
        view.figures[2].value === String(summary.stats.successful_runs)
        ? view
        : null;
    },
    { message: "the dashboard to show the summary" },
  );
  const view = await dashboardView(j.page);
  assert.deepEqual(view.figures.map((item) => item.label), ["Files processed", "Space saved", "Runs completed"]);
  assert.equal(view.figures[0].value, String(summary.stats.files_processed));
  const [amount, unit] = view.figures[1].value.split(" ");
  const scale = { B: 1, KB: 1024, MB: 1048576, GB: 1073741824 }[unit];
  // Whole numbers from 10 up, else one decimal.
  const step = Number(amount) >= 10 ? 0.5 : 0.05;
  assert.ok(Math.abs(Number(amount) * scale - summary.stats.bytes_saved) <= scale * step + 0.5, view.figures[1].value);
  return { summary, view };
}

export default async function journey(j) {
  const { page } = j;
  const first = await dashboardView(page);
  assert.deepEqual(first.rows, [{ title: "<b>&amp;", detail: "1700000042", badge: "Completed" }]);
  assert.equal(await page.locator(".app-activity-row b").count(), 0);

  const pdfs = [makePdf(j.file("a.pdf"), { pages: 2, text: "First" }), makePdf(j.file("b.pdf"), { text: "Second" })];
  await runJob(j, { tool_id: "pdf_split", inputs: [j.file("missing.pdf")] });
  await runJob(j, { tool_id: "pdf_compress", inputs: pdfs });
  let { summary, view } = await expectSummaryShown(j);
  assert.ok(summary.stats.bytes_saved > 0, "compression saved space");
  assert.deepEqual(view.rows.map((row) => row.badge), ["Completed", "Needs attention", "Completed"]);
  assert.equal(view.rows[2].title, "<b>&amp;");
  await j.inBothLooks("dashboard");

  await runJob(j, { tool_id: "pdf_compress", inputs: [j.file("gone.pdf")] });
  ({ view } = await expectSummaryShown(j));
  assert.ok(!view.rows.some((row) => row.title === "<b>&amp;"), "only the newest three are listed");

  // A job the page learns of from its events: the running row, patched in place.
  const progress = (value, message = "") => ({ tool_id: "pdf_compress", state: "running", progress: value, message });
  await j.emit("job-progress", progress(0.004));
  await page.waitForSelector('[data-sidebar-tool-id="pdf_compress"][data-running="true"]', { state: "attached" });
  await page.locator('.app-sidebar-home [data-tool-id="dashboard"]').click();
  const row = page.locator('[data-progress-surface="dashboard-job"]');
  await row.waitFor();
  assert.equal(await row.locator('[data-progress-field="detail"]').textContent(), "Working...");
  await page.evaluate(() => {
    window.__runningRow = document.querySelector('[data-progress-surface="dashboard-job"]');
  });
  await j.emit("job-progress", progress(0.5));
  await page.waitForFunction(() => document.querySelector('[data-progress-field="detail"]')?.textContent === "50% complete");
  await j.emit("job-progress", progress(0.75, "Compressing b.pdf"));
  await page.waitForFunction(() => document.querySelector('[data-progress-field="detail"]')?.textContent === "Compressing b.pdf");
  const patched = await page.evaluate(() => ({
    same: window.__runningRow === document.querySelector('[data-progress-surface="dashboard-job"]'),
    width: document.querySelector('[data-progress-field="fill"]').style.width,
    value: document.querySelector('[data-progress-surface="dashboard-job"] [role="progressbar"]').getAttribute("aria-valuenow"),
    title: document.querySelector('[data-progress-surface="dashboard-job"] .has-text-weight-bold').textContent,
  }));
  assert.deepEqual(patched, { same: true, width: "75%", value: "75", title: "Make PDFs Smaller" });
  await j.shot("dashboard-running");
  await j.emit("job-complete", { ...progress(1), state: "finished", result: { ok: true, cancelled: false, message: "", summary: "", output_path: "", output_count: 0, bytes_before: 0, bytes_after: 0 } });
  await row.waitFor({ state: "detached" });
  assert.equal(await page.locator('[data-running="true"]').count(), 0);

  // The keyboard's focus is visible.
  await page.keyboard.press("Tab");
  const ring = await page.evaluate(() => {
    const style = getComputedStyle(document.activeElement);
    return { tag: document.activeElement.tagName, style: style.outlineStyle, width: parseFloat(style.outlineWidth) };
  });
  assert.equal(ring.tag, "BUTTON");
  assert.notEqual(ring.style, "none");
  assert.ok(ring.width >= 2, `outline ${ring.width}px`);
  await j.shot("focus-ring");

  // The narrowest window: nothing runs off to the side.
  await page.setViewportSize({ width: 820, height: 760 });
  const wide = await page.evaluate(() => ({
    width: document.documentElement.scrollWidth,
    over: Array.from(document.querySelectorAll("#app *"))
      .filter((element) => element.getBoundingClientRect().right > 820.5)
      .slice(0, 5)
      .map((element) => `${element.tagName}.${element.className}`),
  }));
  assert.ok(wide.width <= 820, `no sideways scrolling at 820 px: ${JSON.stringify(wide)}`);
  await j.shot("dashboard-820");
}
