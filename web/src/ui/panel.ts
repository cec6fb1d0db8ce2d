// The content panel: the dashboard, Settings or a tool, each tool panel under its intro.
import type { AppState } from "../domain/app-state";
import { findTool } from "../domain/catalogue";
import { buildDashboardViewModel, renderDashboard } from "./dashboard";
import { renderToolPanelIntro } from "./sidebar";
import { html, type Markup } from "../markup";

// What other screens draw below an intro.
export interface PanelBodies {
  renderSettingsBody?(state: AppState): Markup;
  renderToolBody?(state: AppState, toolId: string): Markup;
}

export function renderActivePanel(state: AppState, bodies: PanelBodies = {}): Markup {
  const tool = findTool(state.activeToolId);
  if (tool.id === "dashboard") {
    return renderDashboard(buildDashboardViewModel(state.activity, state.job, state.helpersSetup));
  }
  const body = tool.id === "settings" ? bodies.renderSettingsBody?.(state) : bodies.renderToolBody?.(state, tool.id);
  return html`<section class="section app-tool-panel" data-panel="${tool.id}">${renderToolPanelIntro(tool.id, state)}${body ?? ""}</section>`;
}

// A tool's body while its code loads, or why it could not; opening the tool again tries again.
export function renderToolLoading(failure?: string): Markup {
  return failure === undefined
    ? html`<div class="app-starting" aria-busy="true"><p class="app-starting-note" role="status">Loading…</p></div>`
    : html`<div class="notification is-danger is-light" role="alert">This tool could not be loaded: ${failure}</div>`;
}
