import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createBackend } from "../api/backend";
import { createFakeTransport } from "../api/fake-transport";
import { AppController } from "../app-controller";
import { pageSlots } from "../page-slots";
import { raw } from "../markup";
import {
  applyTheme,
  readStoredThemePreference,
  readThemePreferenceFromValues,
  resolveTheme,
  setThemeEnvironment,
  type ThemeEnvironment,
} from "./theme";

// A system colour scheme that can be switched, counting its listeners.
function fakeSystem(isDark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return isDark;
    },
    addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
  } as unknown as MediaQueryList;
  return {
    listeners,
    matchMedia: () => query,
    set(dark: boolean) {
      isDark = dark;
      listeners.forEach((listener) => listener());
    },
  };
}

function storage(initial: Record<string, string> = {}): Storage {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  } as unknown as Storage;
}

let root: HTMLElement;
let system: ReturnType<typeof fakeSystem>;

function environment(store: Storage | null, change: Partial<ThemeEnvironment> = {}): void {
  setThemeEnvironment({ root, storage: () => store, matchMedia: system.matchMedia, ...change });
}

beforeEach(() => {
  root = document.createElement("html");
  system = fakeSystem(false);
});

afterEach(() => {
  setThemeEnvironment(null);
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("theme preference", () => {
  it("reads the browser word, else system; the stored preferences win when they hold a word", () => {
    environment(storage({ "corvanthel-theme": "dark" }));
    expect(readStoredThemePreference()).toBe("dark");
    expect(readThemePreferenceFromValues({})).toBe("dark");
    expect(readThemePreferenceFromValues({ theme: "light" })).toBe("light");
    expect(readThemePreferenceFromValues({ theme: "purple" })).toBe("dark");
    environment(storage({ "corvanthel-theme": "sepia" }));
    expect(readStoredThemePreference()).toBe("system");
    environment(null);
    expect(readStoredThemePreference()).toBe("system");
    environment({ getItem: () => { throw new Error("denied"); } } as unknown as Storage);
    expect(readStoredThemePreference()).toBe("system");
  });

  it("resolves system from the media query, light without one", () => {
    system.set(true);
    environment(null);
    expect(resolveTheme("system")).toBe("dark");
    expect(resolveTheme("light")).toBe("light");
    environment(null, { matchMedia: null });
    expect(resolveTheme("system")).toBe("light");
  });
});

describe("applying the theme", () => {
  it("fresh install with a dark system: dark, and still dark once preferences without a theme load", () => {
    system.set(true);
    environment(storage());
    applyTheme(readStoredThemePreference());
    expect(root.dataset.theme).toBe("dark");
    applyTheme(readThemePreferenceFromValues({ default_file_ordering: "filename_asc" }));
    expect(root.dataset.theme).toBe("dark");
  });

  it("browser light, stored dark: light first, then dark; the browser word stays", () => {
    const store = storage({ "corvanthel-theme": "light" });
    environment(store);
    applyTheme(readStoredThemePreference());
    expect(root.dataset.theme).toBe("light");
    applyTheme(readThemePreferenceFromValues({ theme: "dark" }));
    expect(root.dataset.theme).toBe("dark");
    expect(store.getItem("corvanthel-theme")).toBe("light");
  });

  it("no stored theme and browser dark: dark", () => {
    environment(storage({ "corvanthel-theme": "dark" }));
    applyTheme(readThemePreferenceFromValues({}));
    expect(root.dataset.theme).toBe("dark");
  });

  it("follows the system while on system, with one subscription, and stops on a fixed choice", () => {
    environment(storage());
    applyTheme("system");
    applyTheme("system");
    expect(system.listeners.size).toBe(1);
    system.set(true);
    expect(root.dataset.theme).toBe("dark");
    system.set(false);
    expect(root.dataset.theme).toBe("light");
    applyTheme("dark");
    expect(system.listeners.size).toBe(0);
    system.set(false);
    expect(root.dataset.theme).toBe("dark");
  });
});

describe("the Settings choice", () => {
  async function controllerWith(saveFails: boolean) {
    const fake = createFakeTransport();
    fake.answer("get_preferences", { default_file_ordering: "filename_asc", values: { theme: "light" } });
    fake.answer("get_activity_summary", { stats: { successful_runs: 0, failed_runs: 0, files_processed: 0, bytes_saved: 0 }, recent_records: [] });
    fake.answer("get_app_info", { name: "Corvanthel", version: "1.2.0", platform: "linux", support_directory: "/d", default_save_folder: "/d" });
    fake.answer("ensure_helpers_ready", { ok: true, message: "" });
    if (saveFails) {
      fake.fail("save_preferences", "The disk is full.");
    }
    const app = document.createElement("div");
    document.body.append(app);
    vi.spyOn(console, "info").mockImplementation(() => {});
    const slots = {
      ...pageSlots,
      renderPanel: () =>
        raw('<select id="theme" data-action="theme-preference"><option value="light">Light</option><option value="dark">Dark</option><option value="system">Match system</option></select>'),
    };
    const controller = new AppController(app, { backend: createBackend(fake.shell), slots, scheduleFrame: () => {} });
    await controller.init();
    return { fake, app, controller };
  }

  const choose = async (app: HTMLElement, value: string) => {
    const select = app.querySelector<HTMLSelectElement>("#theme")!;
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
    await new Promise((resolve) => setTimeout(resolve, 0));
  };

  it("applies, keeps in the browser, saves only the theme, then updates the preferences", async () => {
    const store = storage();
    environment(store);
    const { fake, app, controller } = await controllerWith(false);
    await choose(app, "dark");
    expect(root.dataset.theme).toBe("dark");
    expect(store.getItem("corvanthel-theme")).toBe("dark");
    expect(fake.calls.filter((call) => call.name === "save_preferences").map((call) => call.args)).toEqual([{ values: { theme: "dark" } }]);
    expect(controller.state.preferences?.values.theme).toBe("dark");
  });

  it("after a failed save keeps the switched look but not the in-memory preference", async () => {
    const store = storage();
    environment(store);
    const { app, controller } = await controllerWith(true);
    await choose(app, "dark");
    expect(root.dataset.theme).toBe("dark");
    expect(store.getItem("corvanthel-theme")).toBe("dark");
    expect(controller.state.preferences?.values.theme).toBe("light");
  });
});
