// Light, dark and following the system: the first frame takes the browser's word, the stored
// preference decides once loaded, and "system" follows a change of the system setting.
import assert from "node:assert/strict";

export const setup = { colorScheme: "dark" };

// Records the theme when the page's script has run (the first frame) and at its first render
// past the start-up frame (the root leaves its starting state).
function recordThemes() {
  window.__themes = {};
  document.addEventListener("DOMContentLoaded", () => {
    window.__themes.start = document.documentElement.dataset.theme ?? null;
    window.__themes.startBackground = getComputedStyle(document.documentElement).backgroundColor;
    const app = document.getElementById("app");
    new MutationObserver((_, observer) => {
      if (app.dataset.appState !== "starting") {
        window.__themes.firstRender = document.documentElement.dataset.theme ?? null;
        observer.disconnect();
      }
    }).observe(app, { attributes: true, attributeFilter: ["data-app-state"] });
  });
}

const themes = (page) => page.evaluate(() => ({ ...window.__themes, now: document.documentElement.dataset.theme }));
const storedWord = (page) => page.evaluate(() => localStorage.getItem("corvanthel-theme"));
const background = (page) => page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);

export default async function journey(j) {
  const { page } = j;
  await page.addInitScript(recordThemes);

  // Nothing stored, the system dark: dark from the first frame on.
  await j.reload();
  const fresh = await themes(page);
  assert.deepEqual([fresh.start, fresh.firstRender, fresh.now], ["dark", "dark", "dark"]);
  const dark = fresh.startBackground;

  // The browser says light, the stored preferences dark.
  await page.evaluate(() => localStorage.setItem("corvanthel-theme", "light"));
  await j.invoke("save_preferences", { values: { theme: "dark" } });
  await j.reload();
  const mixed = await themes(page);
  assert.equal(mixed.start, "light");
  assert.notEqual(mixed.startBackground, dark, "the first frame is drawn light");
  assert.equal(mixed.now, "dark");
  assert.equal(await storedWord(page), "light");

  // Following the system: a change re-colours without a render.
  await j.invoke("save_preferences", { values: { theme: "system" } });
  await page.emulateMedia({ colorScheme: "light" });
  await j.reload();
  assert.equal((await themes(page)).now, "light");
  const lightBackground = await background(page);
  // Start-up answers that arrive after the reload may still draw the page once; take the shell
  // once it has stayed the same element for half a second.
  await page.waitForFunction(
    () =>
      new Promise((resolve) => {
        const shell = document.querySelector("#app > *");
        setTimeout(() => resolve(shell === document.querySelector("#app > *")), 500);
      }),
  );
  await page.evaluate(() => {
    window.__shell = document.querySelector("#app > *");
  });
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
  assert.notEqual(await background(page), lightBackground);
  assert.ok(await page.evaluate(() => window.__shell === document.querySelector("#app > *")), "no render");
  assert.equal(await storedWord(page), "light");
}
