// Settings, Media, with a yt-dlp that is refused the browser's cookies: the browser check shows
// the blocked result and "Help me allow access", whose dialog says the Linux sentence; the check
// runs again for the automatic choice and not for "none"; " Auto " saved shows "Automatic".
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

export const setup = { helpers: "fake" };

const helpSentence =
  "Close your browser completely, then open Settings > Media and run Check browser sign-in again. If your system asked for permission, allow Corvanthel to access browser data.";

// Firefox and Chrome profile folders, so both are detected.
export function prepare(sandbox) {
  fs.mkdirSync(path.join(sandbox.home, ".mozilla/firefox"), { recursive: true });
  fs.mkdirSync(path.join(sandbox.home, ".config/google-chrome"), { recursive: true });
}

export default async function journey(j) {
  const { page } = j;
  j.fakeHelper("bun", { stdout: "1.2.0\n" });
  const ytdlpArgs = path.join(j.sandbox.root, "yt-dlp-args.txt");
  j.fakeHelper("yt-dlp", {
    argsFile: ytdlpArgs,
    stderr: "ERROR: Could not copy Chrome cookie database. See the wiki for a fix\n",
    exitCode: 1,
  });
  // The preferences file keeps values trimmed: " Auto " is stored as "Auto".
  await j.invoke("save_preferences", { values: { media_cookies_browser: " Auto " } });
  const stored = (await j.invoke("get_preferences")).values.media_cookies_browser;
  await j.reload();

  await page.locator('[data-sidebar-tool-id="settings"]').first().click();
  await page.locator('[data-action="settings-tab"][data-tab-id="media"]').click();
  const select = page.getByLabel("Cookies from browser");
  await page.locator('#settings-media-cookies option[value="firefox"]').waitFor({ state: "attached" });
  assert.deepEqual(await select.locator("option").allTextContents(), [
    "Automatic",
    "Do not use browser cookies",
    "Google Chrome",
    "Firefox",
  ]);
  assert.equal(await select.inputValue(), "auto");

  await page.getByRole("button", { name: "Check sign-in helper" }).click();
  await page.locator('[data-check-result="sign-in-helper"][data-tone="success"]', { hasText: "The sign-in helper is ready." }).waitFor();

  const checks = async () => (await j.calls()).filter((call) => call.name === "check_media_browser_cookies");
  await page.getByRole("button", { name: "Check browser sign-in" }).click();
  const result = page.locator('[data-check-result="browser-sign-in"]');
  await result.waitFor();
  assert.equal(await result.getAttribute("data-tone"), "warning");
  assert.match(await result.textContent(), /^Corvanthel could not read sign-in information from your browser\./);
  assert.deepEqual((await checks()).map((call) => call.args.cookiesBrowser), [stored]);
  assert.ok(fs.readFileSync(ytdlpArgs, "utf8").includes("--cookies-from-browser\nchrome\n"), "auto reads the first detected browser");
  await j.shot("blocked");

  await page.getByRole("button", { name: "Help me allow access" }).click();
  await j.waitFor(async () => (await checks()).length === 2, { message: "the check to run again" });
  const dialog = (await j.dialogCalls()).find((call) => call.name === "dialog.message");
  assert.equal(dialog.options.message, helpSentence);
  assert.equal(dialog.options.title, "Allow browser sign-in access");
  await page.getByRole("button", { name: "Check browser sign-in" }).and(page.locator(":not([aria-disabled])")).waitFor();

  await select.selectOption("none");
  await j.waitFor(async () => (await j.invoke("get_preferences")).values.media_cookies_browser === "none", {
    message: "the choice to be stored",
  });
  await result.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Check browser sign-in" }).click();
  await result.waitFor();
  assert.equal((await checks()).at(-1).args.cookiesBrowser, "none");
  await page.getByRole("button", { name: "Help me allow access" }).click();
  await j.waitFor(async () => (await j.dialogCalls()).filter((call) => call.name === "dialog.message").length === 2, {
    message: "the second help dialog",
  });
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal((await checks()).length, 3, "no check again for none");
}
