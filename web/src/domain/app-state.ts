// The page's one state record and its helpers.
import type { ActivitySummary, AppInfo, DetectedBrowser, JobSnapshot, PreferencesSnapshot } from "../api/types";
import { initialHelpersSetupState, type HelpersSetupState } from "./helpers-setup";
import type { ToolWizardState } from "./wizard-state";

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

export function withToolWizardState<R extends ToolWizardState>(state: AppState, toolId: string, wizard: R): AppState {
  return { ...state, toolWizardStates: { ...state.toolWizardStates, [toolId]: wizard } };
}
