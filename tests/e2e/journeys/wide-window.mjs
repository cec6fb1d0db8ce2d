// In a 2560 px wide window the dashboard and a tool's page are a column of sensible width in
// the middle of the content area, not a strip along its left edge.
import assert from "node:assert/strict";

export const setup = { viewport: { width: 2560, height: 1440 } };

async function expectCentred(j, selector, name) {
  const box = await j.page.evaluate((wanted) => {
    const column = document.querySelector(wanted).getBoundingClientRect();
    const area = document.querySelector("main.app-content").getBoundingClientRect();
    return { left: column.left - area.left, right: area.right - column.right, width: column.width };
  }, selector);
  assert.ok(box.width <= 1200, `${name}: the column is ${box.width}px wide`);
  assert.ok(Math.abs(box.left - box.right) <= 2, `${name}: ${box.left}px on the left, ${box.right}px on the right`);
}

export default async function journey(j) {
  const { page } = j;
  await page.getByRole("heading", { name: "Welcome back!" }).waitFor();
  await expectCentred(j, ".app-dashboard", "the dashboard");
  await j.inBothLooks("dashboard");
  await page.locator('[data-sidebar-tool-id="pdf_compress"]').first().click();
  await page.locator('[data-wizard-tool-id="pdf_compress"]').waitFor();
  await expectCentred(j, ".app-tool-panel", "a tool");
  await j.inBothLooks("tool");
}
