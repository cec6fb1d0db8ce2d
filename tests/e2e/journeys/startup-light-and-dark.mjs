// The page starts on the dashboard in the light and dark looks, takes a drop, and has no
// accessibility finding in either; the focus ring of a purple button stands out 3:1 against
// the button and against the page in both.
import assert from "node:assert/strict";

const luminance = (rgb) => {
  const [r, g, b] = rgb.match(/[\d.]+/g).slice(0, 3).map((part) => {
    const c = Number(part) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const contrast = (a, b) => {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
};

// The primary button reached by the keyboard: its ring, its own colour and the page's behind it.
async function expectVisibleRing(page, scheme) {
  const button = page.locator(".app-feature .button.is-primary");
  await button.focus();
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Tab");
  const seen = await button.evaluate((element) => {
    const style = getComputedStyle(element);
    let behind = element.parentElement;
    while (behind && getComputedStyle(behind).backgroundColor.replace(/\s/g, "").endsWith(",0)")) {
      behind = behind.parentElement;
    }
    return {
      isFocused: element.matches(":focus-visible"),
      ring: style.outlineColor,
      width: parseFloat(style.outlineWidth),
      line: style.outlineStyle,
      button: style.backgroundColor,
      page: getComputedStyle(behind ?? document.body).backgroundColor,
    };
  });
  assert.equal(seen.isFocused, true, `${scheme}: the button shows its focus`);
  assert.equal(seen.line, "solid", `${scheme}: a solid ring`);
  assert.ok(seen.width >= 2, `${scheme}: a ring ${seen.width}px wide`);
  for (const against of ["button", "page"]) {
    const ratio = contrast(seen.ring, seen[against]);
    assert.ok(ratio >= 3, `${scheme}: the ring ${seen.ring} has ${ratio.toFixed(2)}:1 against the ${against} ${seen[against]}`);
  }
}

export const setup = { colorScheme: "light" };

export default async function journey(j) {
  const { page } = j;
  await assert.doesNotReject(page.getByRole("heading", { name: "Welcome back!" }).waitFor());
  const { version } = await j.invoke("get_app_info");
  assert.ok(j.console.some((line) => line.text === `Corvanthel page ready: version ${version}`));
  const background = (scheme) =>
    page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor).then((colour) => ({ scheme, colour }));
  const light = await background("light");
  await j.shot("light");
  await j.expectAccessible();
  await expectVisibleRing(page, "light");

  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
  const dark = await background("dark");
  assert.notEqual(dark.colour, light.colour, "the dark look has its own background");
  await j.shot("dark");
  await j.expectAccessible();
  await expectVisibleRing(page, "dark");

  // A drop reaches the page even on the dashboard, through the event stream.
  const dropped = [j.file("My Report.pdf", "%PDF-1.4\n"), j.file("b.mp3", "")];
  await j.drop(dropped);
  const line = `Corvanthel page received a drop: ${JSON.stringify(dropped)}`;
  await j.waitFor(() => j.console.some((item) => item.text === line), { message: "the drop's console line" });
}
