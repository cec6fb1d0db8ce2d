// Settings, Media, on a machine with no browser profile: "Check browser sign-in" says there is
// nothing to check and runs nothing; with "Do not use browser cookies" the check runs, and a site
// yt-dlp cannot reach is said in plain words, never as yt-dlp's own error line.
import assert from "node:assert/strict";
import path from "node:path";

export const setup = { helpers: "fake" };

const nothingToCheck = "No browser was found on this computer, so there is no browser sign-in to check.";

export default async function journey(j) {
  const { page } = j;
  j.fakeHelper("bun", { stdout: "1.2.0\n" });
  j.fakeHelper("yt-dlp", {
    argsFile: path.join(j.sandbox.root, "yt-dlp-args.txt"),
    stderr:
      "ERROR: [youtube] jNQXAC9IVRw: Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name resolution> (caused by URLError(gaierror(-3, 'Temporary failure in name resolution')))\n",
    exitCode: 1,
  });

  await page.locator('[data-sidebar-tool-id="settings"]').first().click();
  await page.locator('[data-action="settings-tab"][data-tab-id="media"]').click();
  await page.getByText("No browsers detected").waitFor();
  const check = page.getByRole("button", { name: "Check browser sign-in" });
  assert.equal(await check.getAttribute("aria-disabled"), "true");
  assert.equal(await page.locator("#settings-media-no-browser-to-check").textContent(), nothingToCheck);
  await check.click({ force: true });
  await new Promise((resolve) => setTimeout(resolve, 300));
  const checks = async () => (await j.calls()).filter((call) => call.name === "check_media_browser_cookies");
  assert.equal((await checks()).length, 0, "nothing is checked without a browser");
  await j.shot("nothing-to-check");

  await page.getByLabel("Cookies from browser").selectOption("none");
  await j.waitFor(async () => (await j.invoke("get_preferences")).values.media_cookies_browser === "none", {
    message: "the choice to be stored",
  });
  await check.and(page.locator(":not([aria-disabled])")).click();
  const result = page.locator('[data-check-result="browser-sign-in"]');
  await result.waitFor();
  assert.equal(
    await result.textContent(),
    "The check could not reach the website, so sign-in could not be checked." +
      "Check that this computer is connected to the internet, then run the check again.",
  );
  await j.shot("site-not-reached");
}
