// The Settings panel: the tab column and the chosen tab's cards.
import type { AppState, SettingsMediaCheckState } from "../../domain/app-state";
import {
  activeSettingsTab,
  cookieBrowserOptions,
  FILE_ORDERING_OPTIONS,
  hasBrowserToCheck,
  LOOKED_FOR_BROWSERS,
  mediaCookiesPreference,
  NO_BROWSER_TO_CHECK,
  settingsTabs,
  showsAccessHelp,
  type SettingsTab,
} from "../../domain/settings";
import { readThemePreferenceFromValues } from "../theme";
import { renderIcon } from "../icons";
import { html, type Markup } from "../../markup";
import { renderBulmaSelect } from "../widgets/select";
import { renderSettingsCard, renderSettingsRow } from "./settings-cards";
import { renderUpdatesTab } from "./updates";
import "./settings.css";

const tabIcons: Record<string, string> = {
  general: "sliders-horizontal",
  helpers: "toolbox",
  updates: "refresh-cw",
  media: "globe",
};

export const themeSelectId = "settings-theme";
export const fileOrderingSelectId = "settings-file-ordering";
export const cookiesSelectId = "settings-media-cookies";

const helperStatusDefault =
  "Helper tools are checked automatically when Corvanthel starts. Run the check again if a tool is missing.";

function renderTabColumn(active: SettingsTab): Markup {
  const buttons = settingsTabs.map((tab) => {
    const isActive = tab.id === active.id;
    return html`<li><button type="button" class="app-settings-tab${isActive ? " is-active" : ""}" data-action="settings-tab" data-tab-id="${tab.id}" data-focus-key="settings-tab:${tab.id}"${isActive ? html` aria-current="true"` : ""}>${renderIcon(tabIcons[tab.id], 18)}<span>${tab.title}</span></button></li>`;
  });
  return html`<nav class="app-settings-tabs" aria-label="Settings categories"><ul>${buttons}</ul></nav>`;
}

function renderGeneralTab(state: AppState): Markup {
  const theme = readThemePreferenceFromValues(state.preferences?.values);
  const themeSelect = renderBulmaSelect({
    id: themeSelectId,
    action: "theme-preference",
    options: [
      { value: "light", label: "Light" },
      { value: "dark", label: "Dark" },
      { value: "system", label: "Match system" },
    ].map((option) => ({ ...option, selected: option.value === theme })),
  });
  const ordering = state.preferences?.default_file_ordering ?? "filename_asc";
  const orderSelect = renderBulmaSelect({
    id: fileOrderingSelectId,
    action: "file-ordering",
    options: FILE_ORDERING_OPTIONS.map((option) => ({ ...option, selected: option.value === ordering })),
  });
  return html`${renderSettingsCard({
    icon: "palette",
    title: "Appearance",
    description: "Choose how Corvanthel looks on this computer.",
    body: renderSettingsRow({
      title: "Theme",
      description: "Match system follows your computer's light or dark appearance.",
      control: themeSelect,
      controlId: themeSelectId,
    }),
  })}${renderSettingsCard({
    icon: "file-lines",
    title: "Files",
    description: "Defaults for working with multiple files at once.",
    body: renderSettingsRow({
      title: "Default file order",
      description: "How multiple files are ordered when you add them to a tool.",
      control: orderSelect,
      controlId: fileOrderingSelectId,
    }),
  })}`;
}

function renderHelpersTab(state: AppState): Markup {
  const status = state.helperMessage !== "" ? state.helperMessage : helperStatusDefault;
  return renderSettingsCard({
    icon: "toolbox",
    title: "Helper tools",
    description: "Corvanthel uses bundled helper programs to run PDF, audio, video, and download workflows.",
    body: html`<p class="app-settings-status" role="status" data-helper-status>${status}</p><div class="buttons"><button type="button" class="button is-primary" data-action="ensure-helpers">Check helper tools</button></div>`,
  });
}

function renderCheckResult(check: SettingsMediaCheckState | undefined, name: string): Markup {
  if (!check || check.summary === "") {
    return html``;
  }
  const detail = check.detail !== "" ? html`<p class="app-settings-result-detail">${check.detail}</p>` : "";
  return html`<div class="app-settings-result" data-check-result="${name}" data-tone="${check.ok ? "success" : "warning"}" role="status">${renderIcon(check.ok ? "check" : "circle-alert", 18)}<div><p class="app-settings-result-summary">${check.summary}</p>${detail}</div></div>`;
}

// `unavailable`: the id of the text that says why the check cannot run now.
function renderCheckButton(state: AppState, kind: "bun" | "cookies", action: string, caption: string, unavailable?: string): Markup {
  const isRunning = state.mediaCheckInProgress === kind;
  const isBusy = state.mediaCheckInProgress !== "none";
  const attributes = isBusy || unavailable ? html` aria-disabled="true"` : "";
  const reason = unavailable ? html` aria-describedby="${unavailable}"` : "";
  const busy = isRunning ? html` aria-busy="true"` : "";
  return html`<button type="button" class="button" data-action="${action}"${attributes}${reason}${busy}>${isRunning ? "Checking..." : caption}</button>`;
}

const noBrowserToCheckId = "settings-media-no-browser-to-check";

function renderMediaTab(state: AppState): Markup {
  const isBusy = state.mediaCheckInProgress !== "none";
  const override = state.mediaCookiesOverrideActive
    ? html`<p class="app-settings-result app-settings-override" data-tone="warning">A CORVANTHEL_YTDLP_COOKIES_BROWSER environment variable is set, so it overrides the choice below until you clear it.</p>`
    : "";
  const select = renderBulmaSelect({
    id: cookiesSelectId,
    action: "media-cookies",
    disabled: isBusy,
    options: cookieBrowserOptions(state.detectedBrowsers, mediaCookiesPreference(state.preferences)),
  });
  const notes =
    state.detectedBrowsers.length === 0
      ? html`<div class="app-settings-notes"><p class="has-text-weight-semibold">No browsers detected</p><p>We looked for: ${LOOKED_FOR_BROWSERS}.</p><p>Without browser cookies, some websites may not allow Corvanthel to download their content.</p></div>`
      : html`<div class="app-settings-notes"><p>If a download says browser access failed, close your browser completely and try again.</p></div>`;
  const downloads = renderSettingsCard({
    icon: "download",
    title: "Downloads from links",
    description:
      "Some sites need you to be signed in. Automatic mode tries your browser first, then continues without browser access if the browser is busy.",
    body: html`${override}${renderSettingsRow({
      title: "Cookies from browser",
      description: "Which browser Corvanthel may read sign-in cookies from.",
      control: select,
      controlId: cookiesSelectId,
    })}${notes}`,
  });
  const cookieCheck = state.settingsMediaCookieCheck;
  const canCheck = hasBrowserToCheck(mediaCookiesPreference(state.preferences), state.detectedBrowsers, state.mediaCookiesOverrideActive);
  const nothingToCheck = canCheck ? "" : html`<p class="app-settings-result-detail" id="${noBrowserToCheckId}">${NO_BROWSER_TO_CHECK}</p>`;
  const help = showsAccessHelp(cookieCheck)
    ? html`<div class="buttons app-settings-help"><button type="button" class="button is-warning" data-action="media-cookies-access-help"${isBusy ? html` aria-disabled="true"` : ""}>Help me allow access</button></div>`
    : "";
  const access = renderSettingsCard({
    icon: "shield-check",
    title: "Check access",
    description:
      "Run a quick check to confirm Corvanthel can use site sign-in helpers and read sign-in information from your browser when needed.",
    body: html`${renderSettingsRow({
      title: "Sign-in helper",
      description: "Confirms the bundled helper that handles site sign-ins is ready.",
      control: renderCheckButton(state, "bun", "check-media-js-runtime", "Check sign-in helper"),
      after: renderCheckResult(state.settingsMediaBunCheck, "sign-in-helper"),
    })}${renderSettingsRow({
      title: "Browser sign-in",
      description: "Confirms Corvanthel can read sign-in information from your browser.",
      control: renderCheckButton(state, "cookies", "check-media-browser-cookies", "Check browser sign-in", canCheck ? undefined : noBrowserToCheckId),
      after: html`${nothingToCheck}${renderCheckResult(cookieCheck, "browser-sign-in")}${help}`,
    })}`,
  });
  return html`${downloads}${access}`;
}

const tabBodies: Record<string, (state: AppState) => Markup> = {
  general: renderGeneralTab,
  helpers: renderHelpersTab,
  updates: renderUpdatesTab,
  media: renderMediaTab,
};

export function renderSettingsBody(state: AppState): Markup {
  const tab = activeSettingsTab(state.settingsTab);
  return html`<div class="app-settings" data-settings-tab="${tab.id}">${renderTabColumn(tab)}<div class="app-settings-detail"><header class="app-settings-header"><h2 class="title is-5">${tab.title}</h2><p class="subtitle is-6">${tab.description}</p></header>${tabBodies[tab.id](state)}</div></div>`;
}
