// The page's one state record and the render from it to the root's markup.
import type { ActivitySummary, AppInfo, DetectedBrowser, JobSnapshot, PreferencesSnapshot } from "./api/types";
import { initialHelpersSetupState, type HelpersSetupState } from "./bootstrap/helpers-setup";
import type { ToolWizardState } from "./domain/wizard-state";
import { html, type Markup } from "./ui/widgets/markup";

export interface SettingsMediaCheckState {
  summary: string;
  detail: string;
  ok: boolean;
  blocked: boolean;
  blockedBrowser?: string;
}

export interface AppState {
  readonly activeToolId: string;
  readonly activeJobToolId?: string;
  readonly activity?: ActivitySummary;
  readonly appInfo?: AppInfo;
  readonly preferences?: PreferencesSnapshot;
  readonly job?: JobSnapshot | null;
  // The start of a job the page is waiting on, with the tools whose "job-complete" came meanwhile.
  readonly jobStart?: { readonly number: number; readonly toolId: string; readonly completedTools: readonly string[] };
  readonly helpersSetup: HelpersSetupState;
  readonly settingsTab: string;
  readonly updateMessage: string;
  readonly helperMessage: string;
  readonly updateInstallerUrl: string;
  readonly updateChecking: boolean;
  readonly updateInstalling: boolean;
  readonly detectedBrowsers: DetectedBrowser[];
  readonly mediaCookiesOverrideActive: boolean;
  readonly settingsMediaBunCheck?: SettingsMediaCheckState;
  readonly settingsMediaCookieCheck?: SettingsMediaCheckState;
  readonly mediaCheckInProgress: "none" | "bun" | "cookies";
  readonly toolWizardStates: Readonly<Record<string, ToolWizardState>>;
  readonly sidebarSearchQuery: string;
  readonly collapsedSections: Readonly<Record<string, boolean>>;
  readonly startupError?: string;
}

export function createInitialAppState(): AppState {
  return {
    activeToolId: "dashboard",
    helpersSetup: initialHelpersSetupState,
    settingsTab: "general",
    updateMessage: "",
    helperMessage: "",
    updateInstallerUrl: "",
    updateChecking: false,
    updateInstalling: false,
    detectedBrowsers: [],
    mediaCookiesOverrideActive: false,
    mediaCheckInProgress: "none",
    toolWizardStates: {},
    sidebarSearchQuery: "",
    collapsedSections: {},
  };
}

export const defaultPreferences: PreferencesSnapshot = { default_file_ordering: "filename_asc", values: {} };

// The in-memory preferences with the given keys set (from the defaults when none are loaded).
export function withPreferenceValues(state: AppState, values: Readonly<Record<string, string>>): AppState {
  const current = state.preferences ?? defaultPreferences;
  return { ...state, preferences: { ...current, values: { ...current.values, ...values } } };
}

export function withToolWizardState(state: AppState, toolId: string, wizard: ToolWizardState): AppState {
  return { ...state, toolWizardStates: { ...state.toolWizardStates, [toolId]: wizard } };
}

// The parts of the screen other units draw; an empty one draws nothing.
export interface RenderSlots {
  renderSidebar?(state: AppState): Markup;
  // The active panel: dashboard, Settings or a tool's panel.
  renderPanel?(state: AppState): Markup;
}

export const startupFailureText =
  "Corvanthel could not start. Check that the app can write to its support folder and try again.";

export function renderStartupError(message: string): Markup {
  return html`<section class="section app-startup-error"><div class="container is-max-tablet"><div class="box" role="alert"><p class="is-size-7 is-uppercase has-text-weight-semibold has-text-danger-on-scheme mb-2">Startup problem</p><h1 class="title is-4">Corvanthel could not finish loading.</h1><p class="block">${message}</p><button type="button" class="button is-primary" data-action="retry-startup">Try again</button></div></div></section>`;
}

function renderDefaultPanel(state: AppState): Markup {
  const version = state.appInfo ? html`<p class="subtitle">Version ${state.appInfo.version}</p>` : html``;
  return html`<section class="section"><h1 class="title">Corvanthel</h1>${version}</section>`;
}

export function renderApp(state: AppState, slots: RenderSlots = {}): Markup {
  if (state.startupError !== undefined) {
    return renderStartupError(state.startupError);
  }
  const sidebar = slots.renderSidebar
    ? html`<nav class="app-sidebar" aria-label="Tools" data-scroll-keep="sidebar">${slots.renderSidebar(state)}</nav>`
    : html``;
  const panel = slots.renderPanel ? slots.renderPanel(state) : renderDefaultPanel(state);
  return html`<div class="app-shell">${sidebar}<main class="app-content">${panel}</main></div>`;
}
