// Finding a tool: typing "PDF" key by key keeps the caret in the search box and narrows the
// sidebar; clearing it brings back a collapsed section; every tool opens by keyboard.
import assert from "node:assert/strict";

const shownSections = (page) =>
  page.evaluate(() =>
    Object.fromEntries(
      Array.from(document.querySelectorAll(".app-sidebar-section")).map((section) => [
        section.dataset.section,
        Array.from(section.querySelectorAll(".app-sidebar-item-title")).map((item) => item.textContent),
      ]),
    ),
  );

export default async function journey(j) {
  const { page } = j;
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
  assert.deepEqual(await shownSections(page), {
    system: ["Duplicate File Finder"],
    pdf: ["Make PDFs Smaller", "Combine PDFs", "Split PDFs", "Lock Or Unlock PDFs"],
    video: ["Edit Video Files"],
  });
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
  assert.equal(wanted.length, 16);
  await search.focus();
  const opened = [];
  for (let presses = 0; presses < 40 && opened.length < wanted.length; presses += 1) {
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
