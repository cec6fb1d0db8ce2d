// Settings: the tabs, the file orders, the cookie choice and what the sign-in checks keep.
import type { SettingsMediaCheckState } from "./app-state";
import type { DetectedBrowser, MediaAccessCheckResult, PreferencesSnapshot } from "../api/types";

export interface SettingsTab {
  id: string;
  title: string;
  description: string;
}

export const settingsTabs: readonly SettingsTab[] = [
  { id: "general", title: "General", description: "Choose default ordering and app behavior." },
  { id: "helpers", title: "Helper tools", description: "Review helper versions and run setup again." },
  { id: "updates", title: "Version & Updates", description: "See your installed version and check for app updates." },
  { id: "media", title: "Media", description: "Manage download helper and cookies preferences." },
];

// Any id that is not a tab's shows the first tab.
export function activeSettingsTab(id: string): SettingsTab {
  return settingsTabs.find((tab) => tab.id === id) ?? settingsTabs[0];
}

export const FILE_ORDERING_OPTIONS: readonly { value: string; label: string }[] = [
  { value: "filename_asc", label: "Order by filename (a comes before z)" },
  { value: "filename_desc", label: "Order by filename (z comes before a)" },
  { value: "modified_desc", label: "Most recently modified comes first" },
  { value: "modified_asc", label: "Most recently modified comes last" },
];

export const FILE_ORDERING_KEY = "default_file_ordering";
export const MEDIA_COOKIES_KEY = "media_cookies_browser";

// The cookie choice: the stored value trimmed, "auto" when none is stored or it reads auto.
export function mediaCookiesPreference(preferences: PreferencesSnapshot | undefined): string {
  const stored = (preferences?.values[MEDIA_COOKIES_KEY] ?? "").trim();
  return stored === "" || stored.toLowerCase() === "auto" ? "auto" : stored;
}

// Automatic mode with no browser found and no override: the check would read no browser, so
// there is nothing for it to check.
export function hasBrowserToCheck(choice: string, detected: readonly DetectedBrowser[], overrideActive: boolean): boolean {
  return overrideActive || detected.length > 0 || choice.trim().toLowerCase() !== "auto";
}

export const NO_BROWSER_TO_CHECK = "No browser was found on this computer, so there is no browser sign-in to check.";

// The browser the sign-in check asks about: the stored value untouched, else what the select
// shows, else "auto".
export function browserForCheck(preferences: PreferencesSnapshot | undefined, shownValue: string | undefined): string {
  const stored = preferences?.values[MEDIA_COOKIES_KEY];
  if (stored !== undefined && stored !== "") {
    return stored;
  }
  return shownValue !== undefined && shownValue !== "" ? shownValue : "auto";
}

export interface CookieOption {
  value: string;
  label: string;
  selected: boolean;
}

// "Automatic", "Do not use browser cookies", then the detected browsers in the core's order.
// A stored choice that is none of these selects no listed entry: it gets an entry of its own
// after them, so the select shows the value the checks and downloads send.
export function cookieBrowserOptions(browsers: readonly DetectedBrowser[], choice: string): CookieOption[] {
  const entries = [
    { value: "auto", label: "Automatic" },
    { value: "none", label: "Do not use browser cookies" },
    ...browsers.map((browser) => ({ value: browser.ytdlp_key, label: browser.label })),
  ];
  const listed = entries.map((entry) => ({ ...entry, selected: entry.value === choice }));
  if (listed.some((entry) => entry.selected)) {
    return listed;
  }
  return [...listed, { value: choice, label: `${choice} (not detected)`, selected: true }];
}

// The browsers the Linux browser table looks for, in its order.
export const LOOKED_FOR_BROWSERS = "Google Chrome, Microsoft Edge, Brave, Firefox";

export const signInHelperCheckFallback = "Could not run the sign-in helper check.";
export const browserSignInCheckFallback = "Could not run the browser sign-in check.";

export const accessHelpTitle = "Allow browser sign-in access";
export const accessHelpMessage =
  "Close your browser completely, then open Settings > Media and run Check browser sign-in again. If your system asked for permission, allow Corvanthel to access browser data.";

export function checkStateOf(answer: MediaAccessCheckResult, keepsBrowser: boolean): SettingsMediaCheckState {
  const state: SettingsMediaCheckState = {
    summary: answer.summary,
    detail: answer.detail,
    ok: answer.ok,
    blocked: answer.cookie_access_blocked,
  };
  return keepsBrowser ? { ...state, blockedBrowser: answer.blocked_browser ?? "" } : state;
}

export function failedCheckState(summary: string): SettingsMediaCheckState {
  return { summary, detail: "", ok: false, blocked: false };
}

// "Help me allow access" shows after a browser check that could not read the browser.
export function showsAccessHelp(check: SettingsMediaCheckState | undefined): boolean {
  return check !== undefined && check.summary !== "" && !check.ok && check.blocked;
}
