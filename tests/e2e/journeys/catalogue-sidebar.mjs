// Finding a tool: typing "PDF" key by key keeps the caret in the search box and narrows the
// sidebar; clearing it brings back a collapsed section; every tool opens by keyboard.
import assert from "node:assert/strict";

// Each shown section's tools, top to bottom, as id, title and subtitle.
const sidebarRows = (page) =>
  page.evaluate(() =>
    Object.fromEntries(
      Array.from(document.querySelectorAll(".app-sidebar-section")).map((section) => [
        section.dataset.section,
        Array.from(section.querySelectorAll(".app-sidebar-item")).map((item) => ({
          id: item.dataset.toolId,
          title: item.querySelector(".app-sidebar-item-title")?.textContent ?? "",
          subtitle: item.querySelector(".app-sidebar-item-subtitle")?.textContent ?? "",
        })),
      ]),
    ),
  );

const titlesOf = (rows) => Object.fromEntries(Object.entries(rows).map(([section, tools]) => [section, tools.map((tool) => tool.title)]));
const shownSections = async (page) => titlesOf(await sidebarRows(page));

export default async function journey(j) {
  const { page } = j;
  // Before any search: every tool of the core's list once in the sections, beside Settings.
  const catalogue = await sidebarRows(page);
  const listed = Object.values(catalogue).flat().map((tool) => tool.id);
  assert.deepEqual([...listed].sort(), [...j.coreTools().map((tool) => tool.id), "settings"].sort());
  assert.ok(catalogue.pdf.length > 1, "the PDF section has tools");
  // "PDF" finds the tools with P, D and F in that order in the title or the subtitle: the whole
  // PDF section in its order, and the others' few.
  const hasPdf = (text) => /p.*d.*f/i.test(text);
  const found = Object.fromEntries(
    Object.entries(catalogue)
      .map(([section, tools]) => [section, tools.filter((tool) => hasPdf(tool.title) || hasPdf(tool.subtitle))])
      .filter(([, tools]) => tools.length > 0),
  );
  assert.deepEqual(found.pdf, catalogue.pdf, "every tool of the PDF section says PDF");
  assert.ok(Object.values(found).flat().length < listed.length, "searching PDF leaves tools out");

  const pdfHeader = page.locator('[data-action="toggle-section"][data-section="pdf"]');
  await pdfHeader.click();
  assert.equal(await pdfHeader.getAttribute("aria-expanded"), "false");

  const search = page.getByRole("searchbox", { name: "Search tools" });
  await search.click();
  for (const [index, key] of ["P", "D", "F"].entries()) {
    await page.keyboard.press(key === key.toLowerCase() ? key : `Shift+${key}`);
    const caret = await page.evaluate(() => ({
      id: document.activeElement?.id,
      value: document.activeElement?.value,
      at: document.activeElement?.selectionStart,
    }));
    assert.deepEqual(caret, { id: "tool-search", value: "PDF".slice(0, index + 1), at: index + 1 });
  }
  assert.deepEqual(await shownSections(page), titlesOf(found));
  assert.equal(await page.locator('.app-sidebar-home [data-tool-id="dashboard"]').count(), 0);
  await j.inBothLooks("search");

  await page.keyboard.type("xyz");
  await page.getByText("No matches.").waitFor();
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Backspace");
  assert.equal(await pdfHeader.getAttribute("aria-expanded"), "false", "clearing restores the collapsed section");
  assert.equal((await shownSections(page)).pdf.length, 0);
  await pdfHeader.click();

  // From the search box, Tab through the sidebar; Enter on each item opens its panel and the
  // focus moves to the panel's heading; the next Tab goes on from the item again.
  const wanted = await page.evaluate(() =>
    Array.from(new Set(Array.from(document.querySelectorAll("[data-sidebar-tool-id]")).map((item) => item.dataset.toolId))),
  );
  assert.deepEqual([...wanted].sort(), ["dashboard", ...listed].sort());
  // Each Tab reaches the next control of the sidebar; one round is enough.
  const stops = await page.locator(".app-sidebar button, .app-sidebar input").count();
  await search.focus();
  const opened = [];
  for (let presses = 0; presses < stops && opened.length < wanted.length; presses += 1) {
    await page.keyboard.press("Tab");
    const item = await page.evaluate(() => ({
      toolId: document.activeElement?.dataset.sidebarToolId ?? null,
      key: document.activeElement?.dataset.focusKey ?? null,
    }));
    const toolId = item.toolId;
    if (!toolId) {
      continue;
    }
    await page.keyboard.press("Enter");
    const after = await page.evaluate(() => ({
      heading: document.querySelector("main h1")?.textContent,
      focused: document.activeElement === document.querySelector("main h1"),
      active: document.querySelector('[data-sidebar-tool-id][data-active="true"]')?.dataset.toolId,
    }));
    const title = await page.locator(`[data-sidebar-tool-id="${toolId}"] .app-sidebar-item-title`).first().textContent();
    assert.equal(after.heading, toolId === "dashboard" ? "Welcome back!" : title, `the panel of ${toolId}`);
    assert.equal(after.focused, true, `the focus on the heading of ${toolId}`);
    assert.equal(after.active, toolId);
    await page.locator(`[data-focus-key="${item.key}"]`).focus();
    opened.push(toolId);
  }
  assert.deepEqual(opened.sort(), [...wanted].sort());
}
