import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { FakeTransport } from "../../api/fake-transport";
import type { MediaAccessCheckResult } from "../../api/types";
import { createInitialAppState, type AppState } from "../../domain/app-state";
import { pageSlots } from "../../page-slots";
import { startedPage, type StartedPage } from "../../testing/started-page";
import { setSettingsCheckPaintWait } from "../../actions/settings-actions";
import { renderSettingsBody } from "./settings-screen";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function bodyOf(change: Partial<AppState>): HTMLElement {
  const element = document.createElement("div");
  element.innerHTML = renderSettingsBody({ ...createInitialAppState(), ...change }).text;
  return element;
}

const preferences = (values: Record<string, string>) => ({ default_file_ordering: "filename_asc", values });
const chrome = { ytdlp_key: "chrome", label: "Google Chrome" };
const firefox = { ytdlp_key: "firefox", label: "Firefox" };

const blocked: MediaAccessCheckResult = {
  ok: false,
  summary: "Corvanthel could not read sign-in information from your browser.",
  detail: "Close your browser completely and run this check again.",
  cookie_access_blocked: true,
  blocked_browser: "firefox",
};

describe("Settings tabs", () => {
  it.each([
    ["general", "General", "Appearance"],
    ["helpers", "Helper tools", "Helper tools"],
    ["updates", "Version & Updates", "Version"],
    ["media", "Media", "Downloads from links"],
    ["privacy", "General", "Appearance"],
    ["", "General", "Appearance"],
  ])("the id %j shows %s", (id, title, firstCard) => {
    const body = bodyOf({ settingsTab: id });
    expect(body.querySelector(".app-settings-header h2")?.textContent).toBe(title);
    expect(body.querySelector(".app-settings-card .app-card-heading")?.textContent).toBe(firstCard);
    const current = body.querySelectorAll('[data-action="settings-tab"][aria-current="true"]');
    expect(Array.from(current).map((item) => item.textContent)).toEqual([title]);
    expect(body.querySelector("nav")?.getAttribute("aria-label")).toBe("Settings categories");
  });
});

describe("cookie browser select", () => {
  const options = (body: HTMLElement) =>
    Array.from(body.querySelectorAll<HTMLOptionElement>("#settings-media-cookies option")).map(
      (option) => `${option.value}=${option.textContent}${option.hasAttribute("selected") ? "*" : ""}`,
    );

  it.each([
    { name: "a stored \" Auto \"", stored: " Auto ", browsers: [chrome], want: ["auto=Automatic*", "none=Do not use browser cookies", "chrome=Google Chrome"] },
    { name: "nothing stored", stored: undefined, browsers: [firefox, chrome], want: ["auto=Automatic*", "none=Do not use browser cookies", "firefox=Firefox", "chrome=Google Chrome"] },
    { name: "a detected key", stored: "chrome", browsers: [firefox, chrome], want: ["auto=Automatic", "none=Do not use browser cookies", "firefox=Firefox", "chrome=Google Chrome*"] },
    { name: "a key not detected", stored: " vivaldi ", browsers: [chrome], want: ["auto=Automatic", "none=Do not use browser cookies", "chrome=Google Chrome", "vivaldi=vivaldi (not detected)*"] },
    { name: "a key with no browsers", stored: "firefox", browsers: [], want: ["auto=Automatic", "none=Do not use browser cookies", "firefox=firefox (not detected)*"] },
    { name: "a key in another letter case", stored: "Chrome", browsers: [chrome], want: ["auto=Automatic", "none=Do not use browser cookies", "chrome=Google Chrome", "Chrome=Chrome (not detected)*"] },
    { name: "no browsers", stored: "none", browsers: [], want: ["auto=Automatic", "none=Do not use browser cookies*"] },
  ])("$name", ({ stored, browsers, want }) => {
    const values: Record<string, string> = stored === undefined ? {} : { media_cookies_browser: stored };
    const body = bodyOf({ settingsTab: "media", preferences: preferences(values), detectedBrowsers: browsers });
    expect(options(body)).toEqual(want);
    // What the select shows is the entry marked selected, never the first one by default.
    const shown = want.find((entry) => entry.endsWith("*"))!;
    expect(body.querySelector<HTMLSelectElement>("#settings-media-cookies")!.value).toBe(shown.slice(0, shown.indexOf("=")));
    const notes = body.querySelector(".app-settings-notes")!.textContent;
    if (browsers.length === 0) {
      expect(notes).toContain("No browsers detected");
      expect(notes).toContain("We looked for: Google Chrome, Microsoft Edge, Brave, Firefox.");
      expect(notes).toContain("Without browser cookies, some websites may not allow Corvanthel to download their content.");
    } else {
      expect(notes).toBe("If a download says browser access failed, close your browser completely and try again.");
    }
  });

  it("escapes browser labels and shows the override note", () => {
    const body = bodyOf({
      settingsTab: "media",
      detectedBrowsers: [{ ytdlp_key: 'x"y', label: "<b>Odd</b> & co" }],
      mediaCookiesOverrideActive: true,
    });
    const option = body.querySelectorAll("option")[2];
    expect(option.textContent).toBe("<b>Odd</b> & co");
    expect(option.getAttribute("value")).toBe('x"y');
    expect(body.querySelector("b")).toBeNull();
    expect(body.querySelector(".app-settings-override")?.textContent).toContain("CORVANTHEL_YTDLP_COOKIES_BROWSER");
    expect(bodyOf({ settingsTab: "media" }).querySelector(".app-settings-override")).toBeNull();
  });
});

describe("Settings on a started page", () => {
  let page: StartedPage;
  let paints: Array<() => void>;

  beforeEach(() => {
    paints = [];
    setSettingsCheckPaintWait(() => new Promise((resolve) => paints.push(() => resolve())));
  });
  afterEach(() => {
    page?.controller.dispose();
    page?.root.remove();
  });

  async function start(values: Record<string, string>, script?: (fake: FakeTransport) => void) {
    page = await startedPage({
      slots: pageSlots,
      preferences: values,
      script: (fake) => {
        fake.answer("detect_media_cookie_browsers", { browsers: [chrome, firefox], env_override_active: false });
        script?.(fake);
      },
    });
    page.controller.openSettingsTab("media");
    await settle();
  }
  const button = (name: string) =>
    Array.from(page.root.querySelectorAll<HTMLButtonElement>("button")).find((item) => item.textContent === name);
  const clickButton = async (name: string) => {
    button(name)!.click();
    await settle();
  };
  const paint = async () => {
    paints.shift()!();
    await settle();
  };
  const checkArgs = () =>
    page.fake.calls.filter((call) => call.name === "check_media_browser_cookies").map((call) => (call.args as { cookiesBrowser: string }).cookiesBrowser);

  it("disables both checks and the select during either check, the running one busy", async () => {
    await start({});
    page.fake.hold("check_media_js_runtime");
    await clickButton("Check sign-in helper");
    const busy = button("Checking...")!;
    expect(busy.getAttribute("aria-busy")).toBe("true");
    expect(busy.dataset.action).toBe("check-media-js-runtime");
    expect(button("Check browser sign-in")!.getAttribute("aria-disabled")).toBe("true");
    expect(page.root.querySelector<HTMLSelectElement>("#settings-media-cookies")!.disabled).toBe(true);
    expect(page.fake.names()).not.toContain("check_media_js_runtime");
    await paint();
    await clickButton("Check browser sign-in");
    expect(checkArgs()).toEqual([]);
    page.fake.takeHeld("check_media_js_runtime")[0].reject("");
    await settle();
    const result = page.root.querySelector('[data-check-result="sign-in-helper"]')!;
    expect(result.getAttribute("data-tone")).toBe("warning");
    expect(result.textContent).toBe("Could not run the sign-in helper check.");

    page.fake.hold("check_media_browser_cookies");
    await clickButton("Check browser sign-in");
    await paint();
    expect(button("Check sign-in helper")!.getAttribute("aria-disabled")).toBe("true");
    expect(button("Checking...")!.dataset.action).toBe("check-media-browser-cookies");
    page.fake.takeHeld("check_media_browser_cookies")[0].resolve({ ...blocked, ok: true, summary: "Fine.", detail: "", cookie_access_blocked: false });
    await settle();
    expect(page.root.querySelector('[data-check-result="browser-sign-in"]')?.getAttribute("data-tone")).toBe("success");
    expect(page.root.querySelector<HTMLSelectElement>("#settings-media-cookies")!.disabled).toBe(false);
  });

  it.each([
    { stored: " vivaldi ", browsers: [chrome, firefox], shown: "vivaldi" },
    { stored: "firefox", browsers: [], shown: "firefox" },
  ])("shows and checks the stored key $stored that is not detected", async ({ stored, browsers, shown }) => {
    await start({ media_cookies_browser: stored }, (fake) =>
      fake.answer("detect_media_cookie_browsers", { browsers, env_override_active: false }),
    );
    const select = page.root.querySelector<HTMLSelectElement>("#settings-media-cookies")!;
    expect(select.value).toBe(shown);
    expect(select.selectedOptions[0].textContent).toBe(`${shown} (not detected)`);
    page.fake.answer("check_media_browser_cookies", blocked);
    await clickButton("Check browser sign-in");
    await paint();
    expect(checkArgs()).toEqual([stored]);
  });

  const noValues: Record<string, string> = {};
  it.each([
    { name: "no browser found, automatic", stored: noValues, browsers: [], override: false, runs: false },
    { name: "no browser found, the override decides", stored: noValues, browsers: [], override: true, runs: true },
    { name: "a browser found", stored: noValues, browsers: [chrome], override: false, runs: true },
    { name: "no browser found, one named", stored: { media_cookies_browser: "firefox" }, browsers: [], override: false, runs: true },
  ])("the browser check with $name runs: $runs, else says why", async ({ stored, browsers, override, runs }) => {
    await start(stored, (fake) => fake.answer("detect_media_cookie_browsers", { browsers, env_override_active: override }));
    page.fake.answer("check_media_browser_cookies", blocked);
    const check = button("Check browser sign-in")!;
    const reason = page.root.querySelector("#settings-media-no-browser-to-check");
    expect(check.getAttribute("aria-disabled")).toBe(runs ? null : "true");
    expect(reason?.textContent).toBe(runs ? undefined : "No browser was found on this computer, so there is no browser sign-in to check.");
    expect(check.getAttribute("aria-describedby")).toBe(runs ? null : "settings-media-no-browser-to-check");
    await clickButton("Check browser sign-in");
    check.focus();
    check.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    while (paints.length > 0) {
      await paint();
    }
    expect(checkArgs().length > 0).toBe(runs);
  });

  it("a blocked check offers help; another browser hides it with the result", async () => {
    await start({});
    page.fake.answer("check_media_browser_cookies", blocked);
    await clickButton("Check browser sign-in");
    await paint();
    expect(checkArgs()).toEqual(["auto"]);
    expect(page.controller.state.settingsMediaCookieCheck?.blockedBrowser).toBe("firefox");
    expect(page.root.querySelector('[data-check-result="browser-sign-in"]')?.textContent).toBe(blocked.summary + blocked.detail);
    expect(button("Help me allow access")).toBeDefined();

    const select = page.root.querySelector<HTMLSelectElement>("#settings-media-cookies")!;
    select.value = "chrome";
    select.dispatchEvent(new Event("change", { bubbles: true }));
    await settle();
    expect(page.fake.calls.find((call) => call.name === "save_preferences")?.args).toEqual({ values: { media_cookies_browser: "chrome" } });
    expect(page.root.querySelector('[data-check-result="browser-sign-in"]')).toBeNull();
    expect(button("Help me allow access")).toBeUndefined();
  });

  it.each([
    { choice: " Auto ", reruns: true },
    { choice: "none", reruns: false },
    { choice: "firefox", reruns: false },
  ])("help with the choice $choice shows the dialog; runs the check again: $reruns", async ({ choice, reruns }) => {
    await start({ media_cookies_browser: choice });
    page.fake.answer("check_media_browser_cookies", blocked);
    await clickButton("Check browser sign-in");
    await paint();
    await clickButton("Help me allow access");
    const dialog = page.fake.calls.find((call) => call.name === "dialog.message")!;
    expect(dialog.args).toEqual({
      title: "Allow browser sign-in access",
      kind: "info",
      okLabel: "OK",
      message:
        "Close your browser completely, then open Settings > Media and run Check browser sign-in again. If your system asked for permission, allow Corvanthel to access browser data.",
    });
    while (paints.length > 0) {
      await paint();
    }
    expect(checkArgs()).toEqual(reruns ? [choice, choice] : [choice]);
  });

  it("a failed save of the cookie browser changes nothing and shows the stored one again", async () => {
    await start({ media_cookies_browser: "firefox" });
    page.fake.answer("check_media_browser_cookies", blocked);
    await clickButton("Check browser sign-in");
    await paint();
    page.fake.fail("save_preferences", "disk full");
    const select = page.root.querySelector<HTMLSelectElement>("#settings-media-cookies")!;
    select.value = "chrome";
    select.dispatchEvent(new Event("change", { bubbles: true }));
    await settle();
    expect(page.controller.state.preferences?.values.media_cookies_browser).toBe("firefox");
    expect(page.root.querySelector<HTMLSelectElement>("#settings-media-cookies")!.value).toBe("firefox");
    expect(button("Help me allow access")).toBeDefined();
  });

  it("keeps the last browser list when a scan fails", async () => {
    await start({});
    page.fake.fail("detect_media_cookie_browsers", "gone");
    page.controller.openSettingsTab("media");
    await settle();
    expect(page.controller.state.detectedBrowsers).toEqual([chrome, firefox]);
  });

  it("saves the file order first, then keeps both copies", async () => {
    await start({});
    page.controller.openSettingsTab("general");
    page.fake.hold("save_preferences");
    const select = page.root.querySelector<HTMLSelectElement>("#settings-file-ordering")!;
    select.value = "modified_desc";
    select.dispatchEvent(new Event("change", { bubbles: true }));
    await settle();
    expect(page.controller.state.preferences?.default_file_ordering).toBe("filename_asc");
    page.fake.takeHeld("save_preferences")[0].resolve(null);
    await settle();
    expect(page.fake.calls.find((call) => call.name === "save_preferences")?.args).toEqual({ values: { default_file_ordering: "modified_desc" } });
    expect(page.controller.state.preferences).toMatchObject({
      default_file_ordering: "modified_desc",
      values: { default_file_ordering: "modified_desc" },
    });
    expect(page.root.querySelector<HTMLSelectElement>("#settings-file-ordering")!.value).toBe("modified_desc");

    page.fake.release("save_preferences");
    page.fake.fail("save_preferences", "read-only");
    const again = page.root.querySelector<HTMLSelectElement>("#settings-file-ordering")!;
    again.value = "filename_desc";
    again.dispatchEvent(new Event("change", { bubbles: true }));
    await settle();
    expect(page.controller.state.preferences?.default_file_ordering).toBe("modified_desc");
    expect(page.root.querySelector<HTMLSelectElement>("#settings-file-ordering")!.value).toBe("modified_desc");
  });

  it("runs the helper set-up again from the Helper tools tab", async () => {
    await start({});
    page.controller.openSettingsTab("helpers");
    const before = page.fake.names().filter((name) => name === "ensure_helpers_ready").length;
    await clickButton("Check helper tools");
    await settle();
    expect(page.fake.names().filter((name) => name === "ensure_helpers_ready").length).toBe(before + 1);
    expect(page.root.querySelector("[data-helper-status]")?.textContent).toBe("Helper tools are ready.");
  });
});
