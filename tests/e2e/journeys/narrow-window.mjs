// At the window's smallest size (820 x 620) no screen scrolls sideways: the dashboard, every
// Settings tab, every tool's first step, a list and an overlay of long file names, the edit
// sequence overlay, the preset overlay and the running and result pages.
import assert from "node:assert/strict";
import { closeOverlay, makeMedia, makePdf, openEditSequence, placeBunStandIn, realHelpers, startWithFolder } from "../kit.mjs";

export const setup = { ...realHelpers, viewport: { width: 820, height: 620 } };

export const prepare = placeBunStandIn;

// The page and every box on it that scrolls sideways, named by its classes.
async function sidewaysScrollers(page) {
  return page.evaluate(() => {
    const found = [];
    const root = document.scrollingElement ?? document.documentElement;
    if (root.scrollWidth > root.clientWidth + 1) {
      found.push(`the page (${root.scrollWidth} > ${root.clientWidth})`);
    }
    for (const element of Array.from(document.querySelectorAll("body *"))) {
      const style = getComputedStyle(element);
      if (!["auto", "scroll"].includes(style.overflowX) || element.clientWidth === 0) {
        continue;
      }
      if (element.scrollWidth > element.clientWidth + 1) {
        found.push(`${element.tagName.toLowerCase()}.${Array.from(element.classList).join(".")} (${element.scrollWidth} > ${element.clientWidth})`);
      }
    }
    return found;
  });
}

async function expectNoSidewaysScroll(j, where) {
  assert.deepEqual(await sidewaysScrollers(j.page), [], `${where} scrolls sideways`);
}

export default async function journey(j) {
  const { page } = j;
  await page.getByRole("heading", { name: "Welcome back!" }).waitFor();
  await expectNoSidewaysScroll(j, "the dashboard");
  await j.inBothLooks("dashboard");

  await page.locator('[data-sidebar-tool-id="settings"]').first().click();
  const tabs = page.locator('[data-action="settings-tab"]');
  for (let index = 0; index < (await tabs.count()); index += 1) {
    await tabs.nth(index).click();
    await expectNoSidewaysScroll(j, `Settings tab ${await tabs.nth(index).textContent()}`);
  }

  const tools = await page.locator(".app-sidebar-section [data-sidebar-tool-id]").evaluateAll((items) =>
    Array.from(new Set(items.map((item) => item.getAttribute("data-sidebar-tool-id")))),
  );
  for (const tool of tools) {
    await page.locator(`[data-sidebar-tool-id="${tool}"]`).first().click();
    await page.locator(`[data-wizard-tool-id="${tool}"], .app-settings-tabs`).first().waitFor();
    await expectNoSidewaysScroll(j, tool);
  }

  const long = "a-report-with-a-very-long-name-that-has-no-spaces-to-break-at-anywhere-in-it";
  const files = [makePdf(j.file(`in/${long}-1.pdf`)), makePdf(j.file(`in/${long}-2.pdf`))];
  await page.locator('[data-sidebar-tool-id="pdf_merge"]').first().click();
  await j.answerDialogs([files]);
  await page.getByRole("button", { name: "Select File" }).click();
  await page.locator('.app-entry[data-status="ready"]').nth(1).waitFor();
  await expectNoSidewaysScroll(j, "a list of long names");
  await j.inBothLooks("long-names");
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Rearrange PDFs" }).click();
  await page.getByRole("dialog", { name: "Rearrange PDFs" }).waitFor();
  await expectNoSidewaysScroll(j, "the rearrange overlay");
  await j.inBothLooks("rearrange");
  await closeOverlay(page.getByRole("dialog", { name: "Rearrange PDFs" }));

  makeMedia(j.file(`audio/${long}.wav`), { kind: "audio", seconds: 2 });
  await startWithFolder(j, "audio_edit", j.file("audio"));
  await expectNoSidewaysScroll(j, "the edit options");
  const overlay = await openEditSequence(j);
  await overlay.locator('.app-catalog-tile[data-value="trim"]').first().click();
  await overlay.locator('.app-edit-card[data-edit-kind="trim"]').getByRole("button", { name: "Settings" }).click();
  await expectNoSidewaysScroll(j, "the edit sequence overlay");
  await j.inBothLooks("edit-sequence");
  await closeOverlay(overlay);

  await startWithFolder(j, "audio_convert", j.file("audio"));
  await page.getByRole("button", { name: "Create a custom preset" }).click();
  await page.getByRole("dialog", { name: "Custom preset" }).waitFor();
  await expectNoSidewaysScroll(j, "the custom preset overlay");
  await j.inBothLooks("preset");
  await page.getByRole("dialog", { name: "Custom preset" }).getByRole("button", { name: "Done" }).click();
  await page.getByRole("button", { name: "Next Step" }).click();
  await expectNoSidewaysScroll(j, "the destination step");
  await page.getByRole("button", { name: "Convert audio files", exact: true }).click();
  await page.locator("[data-results-page]").waitFor();
  await expectNoSidewaysScroll(j, "the results page");
  await j.inBothLooks("results");

  await page.locator('[data-sidebar-tool-id="dashboard"]').first().click();
  await page.getByRole("heading", { name: "Welcome back!" }).waitFor();
  await expectNoSidewaysScroll(j, "the dashboard with a run in its activity");
  await j.inBothLooks("dashboard-activity");
}
