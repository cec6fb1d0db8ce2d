// The silent helper set-up: the command sequence, its state, the progress percent, and the wait
// card shown by the tools that need helpers.
import { progressSurfaceAttribute, surfaceField, type PatchResult } from "../ui/progress-surfaces";
import { html, type Markup } from "../ui/widgets/markup";
import type { BootstrapProgress, BootstrapResult, BootstrapVerifyResult } from "../api/types";

export type HelpersSetupStatus = "not_started" | "running" | "ready" | "failed";

export interface HelpersSetupProgress {
  completed: number;
  total: number;
  message: string;
}

export interface HelpersSetupState {
  status: HelpersSetupStatus;
  progress: HelpersSetupProgress;
  errorMessage: string;
}

export const BOOTSTRAP_FAILURE_MESSAGE =
  "Corvanthel could not download the helper tools it needs. Check your internet connection and try again.";

export const initialHelpersSetupState: HelpersSetupState = {
  status: "not_started",
  progress: { completed: 0, total: 0, message: "" },
  errorMessage: "",
};

export const readyHelpersSetupState: HelpersSetupState = {
  status: "ready",
  progress: { completed: 1, total: 1, message: "" },
  errorMessage: "",
};

export interface HelpersSetupCalls {
  ensureHelpersReady(): Promise<BootstrapResult>;
  finalizeBootstrap(): Promise<BootstrapResult>;
  verifyHelpersReady(): Promise<BootstrapVerifyResult>;
  subscribe<T>(event: string, handler: (payload: T) => void): () => void;
}

// The message of a failed call: its own text when it names the internet, else the fixed one.
export function helpersSetupFailureMessage(failure: unknown): string {
  let text = BOOTSTRAP_FAILURE_MESSAGE;
  if (failure instanceof Error && failure.message.trim() !== "") {
    text = failure.message;
  } else if (typeof failure === "string" && failure.trim() !== "") {
    text = failure;
  }
  return text.includes("internet") ? text : BOOTSTRAP_FAILURE_MESSAGE;
}

// Never fails: a failed call becomes an answer with ok false.
export async function runHelpersSetup(
  calls: HelpersSetupCalls,
  onProgress: (progress: BootstrapProgress) => void,
): Promise<BootstrapResult> {
  onProgress({ completed: 0, total: 1, message: "Checking helper list..." });
  const unsubscribers = [
    calls.subscribe<BootstrapProgress>("bootstrap-progress", (payload) => onProgress(payload)),
    // Listened to for the sequence's duration; it changes nothing shown.
    calls.subscribe("bootstrap-step", () => {}),
  ];
  try {
    const ensured = await calls.ensureHelpersReady();
    if (!ensured.ok) {
      return ensured;
    }
    onProgress({ completed: 1, total: 1, message: "Finishing setup..." });
    const finalized = await calls.finalizeBootstrap();
    if (!finalized.ok) {
      return finalized;
    }
    const verified = await calls.verifyHelpersReady();
    if (!verified.ok) {
      return { ok: false, message: BOOTSTRAP_FAILURE_MESSAGE };
    }
    return { ok: true, message: "" };
  } catch (failure) {
    return { ok: false, message: helpersSetupFailureMessage(failure) };
  } finally {
    for (const unsubscribe of unsubscribers) {
      unsubscribe();
    }
  }
}

export function helpersSetupBlocking(state: HelpersSetupState): boolean {
  return state.status !== "ready";
}

export function helpersSetupProgressPercent(state: HelpersSetupState): number {
  if (state.status === "ready") {
    return 100;
  }
  const { completed, total } = state.progress;
  const fraction = total > 0 ? Math.min(1, Math.max(0, completed / total)) : 0;
  return Math.min(99, Math.max(0, Math.round(fraction * 100)));
}

function progressMessage(state: HelpersSetupState): string {
  const message = state.progress.message.trim();
  return message === "" ? "Downloading helper tools..." : message;
}

export const helpersSetupSurface = "helpers-setup";

export function renderToolSetupWaitCard(state: HelpersSetupState): Markup {
  if (state.status === "ready") {
    return html``;
  }
  const heading = html`<h3 class="title is-6">Setting up required tools</h3><p>Please wait while we download the required tools. This only happens once.</p>`;
  if (state.status === "failed") {
    const message = state.errorMessage === "" ? BOOTSTRAP_FAILURE_MESSAGE : state.errorMessage;
    return html`<div class="box app-setup-card" data-progress-surface="${helpersSetupSurface}" data-status="failed">${heading}<p class="has-text-danger-on-scheme" role="alert">${message}</p><button type="button" class="button" data-action="retry-helpers-setup">Try again</button></div>`;
  }
  const percent = helpersSetupProgressPercent(state);
  return html`<div class="box app-setup-card" data-progress-surface="${helpersSetupSurface}" data-status="${state.status}">${heading}<p>Download progress <span data-progress-field="percent">${percent}%</span></p><div class="app-progress" role="progressbar" aria-label="Helper tools download" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${percent}" data-progress-field="bar-container"><div class="app-progress-fill" data-progress-field="bar" style="width: ${percent}%"></div></div><p data-progress-field="message">${progressMessage(state)}</p><p class="help">You can review your settings above while you wait.</p></div>`;
}

export function patchHelpersSetupProgress(root: ParentNode, state: HelpersSetupState): PatchResult {
  const card = root.querySelector<HTMLElement>(`[${progressSurfaceAttribute}="${helpersSetupSurface}"]`);
  if (!card || state.status === "ready" || state.status === "failed") {
    return "noop";
  }
  const percent = helpersSetupProgressPercent(state);
  const field = (name: string) => surfaceField(card, name);
  const percentField = field("percent");
  if (percentField) {
    percentField.textContent = `${percent}%`;
  }
  field("bar-container")?.setAttribute("aria-valuenow", String(percent));
  const bar = field("bar");
  if (bar) {
    bar.style.width = `${percent}%`;
  }
  const message = field("message");
  if (message) {
    message.textContent = progressMessage(state);
  }
  return "patched";
}
