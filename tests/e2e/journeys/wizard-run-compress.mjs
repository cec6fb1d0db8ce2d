// Six PDFs made smaller into a chosen folder: the running card is patched in place and shows its
// batch, the success page lists six files with the saving the activity record holds, "Open
// folder" opens the chosen folder, and Done shows the dashboard with the new record.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makePdf, placeBunStandIn, realHelpers, startWithFolder } from "../kit.mjs";

export const setup = realHelpers;

export const prepare = placeBunStandIn;

// Every frame: the running cards seen while a batch section shows, and whether one did.
function watchRunningCard() {
  window.__runningCards = [];
  window.__sawBatch = false;
  const look = () => {
    const card = document.querySelector('[data-progress-surface="running-card"]');
    if (card && card.querySelector('[data-progress-field="batch-section"]')) {
      window.__sawBatch = true;
      if (!window.__runningCards.includes(card)) {
        window.__runningCards.push(card);
      }
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

export default async function journey(j) {
  const { page } = j;
  for (let index = 1; index <= 6; index += 1) {
    makePdf(j.file(`in/doc-${index}.pdf`), { pages: 2 });
  }
  const out = path.join(j.sandbox.files, "out");
  fs.mkdirSync(out);
  await startWithFolder(j, "pdf_compress", j.file("in"), { steps: 2 });
  await page.getByRole("button", { name: "Change destination" }).click();
  const dialog = page.getByRole("dialog", { name: "Change destination" });
  await page.getByRole("radio", { name: /Choose a folder/ }).click();
  await j.answerDialogs([out]);
  await page.getByRole("button", { name: "Choose folder" }).click();
  await page.waitForFunction((folder) => document.querySelector('[id^="destination-outputDirectory"]')?.value === folder, out);
  await dialog.getByRole("button", { name: "Done" }).click();
  await dialog.waitFor({ state: "detached" });

  await page.evaluate(watchRunningCard);
  await page.getByRole("button", { name: "Make files smaller" }).click();
  const results = page.locator('[data-results-page="success"]');
  await results.waitFor();
  assert.ok(await page.evaluate(() => window.__sawBatch), "the running card showed its batch section");
  assert.equal(await page.evaluate(() => window.__runningCards.length), 1, "one running card from the first to the last progress event");

  const rows = await results.locator(".app-results-list").first().locator("li").allTextContents();
  assert.equal(rows.length, 6);
  const summary = await j.invoke("get_activity_summary");
  const record = summary.recent_records[0];
  assert.ok(record, "the run was recorded");
  const percent = record.bytes_before > 0 ? Math.round(((record.bytes_before - record.bytes_after) * 100) / record.bytes_before) : 0;
  const saved = results.locator(".app-results-stat").filter({ hasText: "You saved" }).locator("dd");
  assert.equal(await saved.textContent(), `${percent}%`);
  await j.inBothLooks("success");

  await results.getByRole("button", { name: "Open folder" }).click();
  await j.waitFor(async () => (await j.opened()).some((item) => item.path === out), { message: "the chosen folder to be opened" });

  await results.getByRole("button", { name: "Done" }).click();
  const newest = page.locator('.app-activity-row[data-activity-index="0"]');
  await newest.waitFor();
  assert.equal(await page.locator('[data-wizard-tool-id="pdf_compress"]').count(), 0);
  assert.ok((await newest.textContent()).includes(record.title), "the dashboard lists the new record");
}
