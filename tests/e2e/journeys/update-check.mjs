// Version & Updates with no way out: the manifest fetch fails on loopback at once, so the page
// says the site could not be reached (never that the release is the latest) and offers nothing;
// "Open update log" says there is none before one is written, then opens it where the core keeps it.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

export const setup = { env: { https_proxy: "http://127.0.0.1:9", HTTPS_PROXY: "http://127.0.0.1:9", no_proxy: "", NO_PROXY: "" } };

const logPath = (sandbox) => path.join(sandbox.home, ".local/share/Corvanthel/corvanthel-update.log");

export function prepare(sandbox) {
  fs.mkdirSync(path.dirname(logPath(sandbox)), { recursive: true });
}

const unreachable = "Could not reach the Corvanthel download site to check for updates. Make sure you are online, then try again.";

export default async function journey(j) {
  const { page } = j;
  const info = await j.invoke("get_app_info");
  await page.locator('[data-sidebar-tool-id="settings"]').first().click();
  await page.locator('[data-action="settings-tab"][data-tab-id="updates"]').click();
  await page.getByText(`You are using version ${info.version} of Corvanthel.`).waitFor();
  const status = page.locator("[data-update-status]");

  await page.getByRole("button", { name: "Open update log" }).click();
  await page.locator("[data-update-status]", { hasText: "There is no update log yet. It is written when an update is installed." }).waitFor();
  assert.deepEqual(await j.opened(), [], "nothing opened before a log is written");
  fs.writeFileSync(logPath(j.sandbox), "Downloading the installer...\n");

  await page.getByRole("button", { name: "Check for updates" }).click();
  await page.locator("[data-update-status]", { hasText: unreachable }).waitFor();
  assert.equal(await page.locator("[data-update-offer]").count(), 0);
  assert.equal(await page.getByRole("button", { name: "Check for updates" }).getAttribute("aria-disabled"), null);
  await j.inBothLooks("checked");

  assert.equal(await j.invoke("get_update_log_path"), logPath(j.sandbox));
  await page.getByRole("button", { name: "Open update log" }).click();
  await j.waitFor(async () => (await j.opened()).some((item) => item.path === logPath(j.sandbox)), {
    message: "the update log to be opened",
  });
  assert.equal(await status.textContent(), unreachable);
}
