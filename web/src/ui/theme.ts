// Light, dark or following the system: kept in the browser's storage (read before the first
// frame) and in the stored preferences (which decide once loaded), resolved onto
// <html data-theme>.

export type ThemePreference = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

export const THEME_STORAGE_KEY = "corvanthel-theme";
export const THEME_PREFERENCE_KEY = "theme";
export const darkSchemeQuery = "(prefers-color-scheme: dark)";

// What the theme reads and writes; the window's by default, replaced in tests.
export interface ThemeEnvironment {
  root: HTMLElement;
  storage(): Storage | null;
  matchMedia: ((query: string) => MediaQueryList) | null;
}

function windowEnvironment(): ThemeEnvironment {
  return {
    root: document.documentElement,
    storage: () => {
      try {
        return window.localStorage;
      } catch {
        return null;
      }
    },
    matchMedia: typeof window.matchMedia === "function" ? (query) => window.matchMedia(query) : null,
  };
}

let environment: ThemeEnvironment | null = null;
const env = () => (environment ??= windowEnvironment());

// Tests: another environment (null: the window's again); ends the current subscription.
export function setThemeEnvironment(next: ThemeEnvironment | null): void {
  unsubscribeSystem();
  environment = next;
}

export function isThemePreference(value: unknown): value is ThemePreference {
  return value === "light" || value === "dark" || value === "system";
}

export function readStoredThemePreference(): ThemePreference {
  try {
    const stored = env().storage()?.getItem(THEME_STORAGE_KEY);
    return isThemePreference(stored) ? stored : "system";
  } catch {
    return "system";
  }
}

export function readThemePreferenceFromValues(values: Readonly<Record<string, string>> | undefined): ThemePreference {
  const stored = values?.[THEME_PREFERENCE_KEY];
  return isThemePreference(stored) ? stored : readStoredThemePreference();
}

function systemQuery(): MediaQueryList | null {
  try {
    return env().matchMedia?.(darkSchemeQuery) ?? null;
  } catch {
    return null;
  }
}

export function resolveTheme(preference: ThemePreference): ResolvedTheme {
  if (preference !== "system") {
    return preference;
  }
  return systemQuery()?.matches ? "dark" : "light";
}

let subscription: { query: MediaQueryList; listener: () => void } | null = null;

function unsubscribeSystem(): void {
  if (subscription) {
    subscription.query.removeEventListener("change", subscription.listener);
    subscription = null;
  }
}

// Whether a subscription to the system setting exists (tests).
export function applyTheme(preference: ThemePreference): ResolvedTheme {
  unsubscribeSystem();
  const root = env().root;
  if (preference === "system") {
    const query = systemQuery();
    if (query) {
      const listener = () => {
        root.dataset.theme = query.matches ? "dark" : "light";
      };
      query.addEventListener("change", listener);
      subscription = { query, listener };
    }
  }
  const resolved = resolveTheme(preference);
  root.dataset.theme = resolved;
  return resolved;
}

export function storeThemePreference(preference: ThemePreference): void {
  try {
    env().storage()?.setItem(THEME_STORAGE_KEY, preference);
  } catch {
    // no storage: the stored preferences still hold the choice
  }
}
