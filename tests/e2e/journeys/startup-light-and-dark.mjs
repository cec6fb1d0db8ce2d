// The page starts on the dashboard in the light and dark looks, takes a drop, and has no
// serious accessibility finding in either.
import assert from "node:assert/strict";

export const setup = { colorScheme: "light" };

export default async function journey(j) {
  const { page } = j;
  await assert.doesNotReject(page.getByRole("heading", { name: "Welcome back!" }).waitFor());
  assert.ok(j.console.some((line) => line.text === "Corvanthel page ready: version 1.2.0"));
  const background = (scheme) =>
    page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor).then((colour) => ({ scheme, colour }));
  const light = await background("light");
  await j.shot("light");
  await j.expectAccessible();

  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
  const dark = await background("dark");
  assert.notEqual(dark.colour, light.colour, "the dark look has its own background");
  await j.shot("dark");
  await j.expectAccessible();

  // A drop reaches the page even on the dashboard, through the event stream.
  const dropped = [j.file("My Report.pdf", "%PDF-1.4\n"), j.file("b.mp3", "")];
  await j.drop(dropped);
  const line = `Corvanthel page received a drop: ${JSON.stringify(dropped)}`;
  await j.waitFor(() => j.console.some((item) => item.text === line), { message: "the drop's console line" });
}
