// Settings, General and Helper tools: every tab looks right in light and dark, "Dark" recolours
// the page and stays after a reload, each of the four file orders is stored and orders the next
// folder scan, and "Check helper tools" runs the helper set-up again.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makePdf } from "../kit.mjs";

export const setup = { wait: "helpers" };

const background = (page) => page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
const tab = (page, id) => page.locator(`[data-action="settings-tab"][data-tab-id="${id}"]`);

export default async function journey(j) {
  const { page } = j;
  await page.locator('[data-sidebar-tool-id="settings"]').first().click();
  for (const id of ["general", "helpers", "updates", "media"]) {
    await tab(page, id).click();
    await page.locator(`.app-settings[data-settings-tab="${id}"]`).waitFor();
    await j.inBothLooks(`settings-${id}`);
  }

  // Theme.
  await tab(page, "general").click();
  const light = await background(page);
  await page.getByLabel("Theme").selectOption("dark");
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
  assert.notEqual(await background(page), light, "the page is drawn dark");
  await j.waitFor(async () => (await j.invoke("get_preferences")).values.theme === "dark", { message: "the theme to be stored" });
  await j.reload();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
  await page.locator('[data-sidebar-tool-id="settings"]').first().click();
  assert.equal(await page.getByLabel("Theme").inputValue(), "dark");

  // File order: each of the four is stored, then orders the next folder scan its own way.
  const folder = path.join(j.sandbox.files, "reports");
  const ages = { "a.pdf": 200, "b.pdf": 10, "c.pdf": 900 };
  for (const [name, seconds] of Object.entries(ages)) {
    const file = makePdf(path.join(folder, name));
    const when = new Date(Date.now() - seconds * 1000);
    fs.utimesSync(file, when, when);
  }
  const orders = [
    { label: "Most recently modified comes first", value: "modified_desc", tool: "pdf_compress", names: ["b.pdf", "a.pdf", "c.pdf"] },
    { label: "Most recently modified comes last", value: "modified_asc", tool: "pdf_split", names: ["c.pdf", "a.pdf", "b.pdf"] },
    { label: "Order by filename (z comes before a)", value: "filename_desc", tool: "pdf_password", names: ["c.pdf", "b.pdf", "a.pdf"] },
    { label: "Order by filename (a comes before z)", value: "filename_asc", tool: "pdf_merge", names: ["a.pdf", "b.pdf", "c.pdf"] },
  ];
  for (const order of orders) {
    await page.locator('[data-sidebar-tool-id="settings"]').first().click();
    await tab(page, "general").click();
    await page.getByLabel("Default file order").selectOption({ label: order.label });
    await j.waitFor(async () => (await j.invoke("get_preferences")).default_file_ordering === order.value, {
      message: `the file order ${order.value} to be stored`,
    });
    await page.locator(`[data-sidebar-tool-id="${order.tool}"]`).first().click();
    await j.answerDialogs([folder]);
    await page.getByRole("button", { name: "Select Folder" }).click();
    await page.locator('.app-entry[data-status="ready"]').waitFor();
    await page.getByRole("button", { name: "Show files in reports" }).click();
    assert.deepEqual(await page.locator(".app-entry-files li").allTextContents(), order.names, order.label);
    const scan = (await j.calls()).filter((call) => call.name === "scan_tool_input").at(-1);
    assert.equal(scan.args.fileOrdering, order.value);
  }

  // Helper tools.
  await page.locator('[data-sidebar-tool-id="settings"]').first().click();
  await tab(page, "helpers").click();
  const runs = async () => (await j.calls()).filter((call) => call.name === "ensure_helpers_ready").length;
  const before = await runs();
  await page.getByRole("button", { name: "Check helper tools" }).click();
  await j.waitFor(async () => (await runs()) === before + 1, { message: "ensure_helpers_ready to be called again" });
  await page.locator("[data-helper-status]", { hasText: "Helper tools are ready." }).waitFor();
}
