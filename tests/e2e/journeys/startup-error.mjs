// The data folder is a file: start-up shows its error screen; once it is a folder, "Try again"
// brings the application up.
import assert from "node:assert/strict";
import fs from "node:fs";

export const setup = { wait: "loaded" };

export function prepare(sandbox) {
  fs.rmSync(sandbox.data, { recursive: true, force: true });
  fs.writeFileSync(sandbox.data, "not a folder");
}

export default async function journey(j) {
  const { page } = j;
  await page.waitForSelector('#app[data-app-state="error"]');
  assert.equal(await page.getByText("Startup problem").count(), 1);
  await page.getByRole("heading", { name: "Corvanthel could not finish loading." }).waitFor();
  await page
    .getByText("Corvanthel could not start. Check that the app can write to its support folder and try again.")
    .waitFor();
  await j.shot("error");
  await j.expectAccessible();

  // Still a file: the retry fails the same way and asks all three again.
  const before = (await j.calls()).filter((call) => call.name === "get_app_info").length;
  await page.getByRole("button", { name: "Try again" }).click();
  await j.waitFor(
    async () => (await j.calls()).filter((call) => call.name === "get_app_info").length === before + 1,
    { message: "a second get_app_info" },
  );
  await page.waitForSelector('#app[data-app-state="error"]');

  fs.rmSync(j.sandbox.data, { force: true });
  fs.mkdirSync(j.sandbox.data);
  await page.getByRole("button", { name: "Try again" }).click();
  await page.waitForSelector('#app[data-app-state="ready"]');
  await page.getByRole("heading", { name: "Welcome back!" }).waitFor();
  await j.shot("recovered");
}
