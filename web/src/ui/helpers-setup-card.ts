// The wait card the tools that need helpers show while the set-up runs, and its patch.
import { BOOTSTRAP_FAILURE_MESSAGE } from "../api/helpers-setup";
import { helpersSetupProgressPercent, type HelpersSetupState } from "../domain/helpers-setup";
import { progressSurfaceAttribute, surfaceField, type PatchResult } from "./progress-surfaces";
import { html, type Markup } from "../markup";

function progressMessage(state: HelpersSetupState): string {
  const message = state.progress.message.trim();
  return message === "" ? "Downloading helper tools..." : message;
}

export const helpersSetupSurface = "helpers-setup";

// Why the set-up failed: which helper is missing and how to get it, as the core says.
export function helpersSetupFailureText(state: HelpersSetupState): string {
  return state.errorMessage === "" ? BOOTSTRAP_FAILURE_MESSAGE : state.errorMessage;
}

export function renderToolSetupWaitCard(state: HelpersSetupState): Markup {
  if (state.status === "ready") {
    return html``;
  }
  if (state.status === "failed") {
    // The set-up is over: nothing downloads while the card waits for Try again.
    return html`<div class="box app-setup-card" data-progress-surface="${helpersSetupSurface}" data-status="failed"><h2 class="title is-6">Required tools are not ready</h2><p class="has-text-danger-on-scheme" role="alert">${helpersSetupFailureText(state)}</p><button type="button" class="button" data-action="retry-helpers-setup">Try again</button></div>`;
  }
  const heading = html`<h2 class="title is-6">Setting up required tools</h2><p>Please wait while we download the required tools. This only happens once.</p>`;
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
