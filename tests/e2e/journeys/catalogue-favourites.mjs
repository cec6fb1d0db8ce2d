// Pinning tools: Cleanup Disk, then Split PDFs, listed in that order under Favorites, stored in
// the preferences and still there after the server restarts.
import assert from "node:assert/strict";

const favourites = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll('[data-section="favorites"] .app-sidebar-item-title')).map((item) => item.textContent),
  );

export default async function journey(j) {
  const { page } = j;
  assert.equal(await page.locator('[data-section="favorites"]').count(), 0);
  for (const title of ["Cleanup Disk", "Split PDFs"]) {
    await page.locator(".app-sidebar-item", { hasText: title }).first().click();
    await page.getByRole("heading", { name: title, level: 1 }).waitFor();
    const toggle = page.getByRole("button", { name: "Add to favorites" });
    await toggle.click();
    await page.getByRole("button", { name: "Remove from favorites" }).waitFor();
  }
  assert.deepEqual(await favourites(page), ["Cleanup Disk", "Split PDFs"]);
  assert.equal(await page.getByRole("button", { name: "Remove from favorites" }).getAttribute("aria-pressed"), "true");
  await j.waitFor(async () => (await j.invoke("get_preferences")).values.favorite_tools === "cleanup_disk,pdf_split", {
    message: "the favourites to be saved",
  });
  const saves = (await j.calls()).filter((call) => call.name === "save_preferences").map((call) => call.args);
  assert.deepEqual(saves, [{ values: { favorite_tools: "cleanup_disk" } }, { values: { favorite_tools: "cleanup_disk,pdf_split" } }]);
  await j.shot("favourites");
  await j.expectAccessible();

  await j.restartServer();
  assert.deepEqual(await favourites(page), ["Cleanup Disk", "Split PDFs"]);

  // Un-pinning Cleanup Disk leaves Split PDFs.
  await page.locator('[data-section="favorites"] .app-sidebar-item', { hasText: "Cleanup Disk" }).click();
  await page.getByRole("button", { name: "Remove from favorites" }).click();
  assert.deepEqual(await favourites(page), ["Split PDFs"]);
  await j.waitFor(async () => (await j.invoke("get_preferences")).values.favorite_tools === "pdf_split", {
    message: "the removal to be saved",
  });
}
