// The render from the page's one state record to the root's markup.
import type { AppState } from "../domain/app-state";
import { html, type Markup } from "../markup";

// The parts of the screen other units draw; an empty one draws nothing.
export interface RenderSlots {
  renderSidebar?(state: AppState): Markup;
  // The active panel: dashboard, Settings or a tool's panel.
  renderPanel?(state: AppState): Markup;
}

export const startupFailureText =
  "Corvanthel could not start. Check that the app can write to its support folder and try again.";

export function renderStartupError(message: string): Markup {
  return html`<main class="section app-startup-error"><div class="container is-max-tablet"><div class="box" role="alert"><p class="is-size-7 is-uppercase has-text-weight-semibold has-text-danger-on-scheme mb-2">Startup problem</p><h1 class="title is-4">Corvanthel could not finish loading.</h1><p class="block">${message}</p><button type="button" class="button is-primary" data-action="retry-startup">Try again</button></div></div></main>`;
}

function renderDefaultPanel(state: AppState): Markup {
  const version = state.appInfo ? html`<p class="subtitle">Version ${state.appInfo.version}</p>` : html``;
  return html`<section class="section"><h1 class="title">Corvanthel</h1>${version}</section>`;
}

// The panel while the start-up calls are out: the page's frame shows at once, the panel fills in
// when they answer.
export function renderStartingPanel(): Markup {
  return html`<section class="section app-starting" aria-busy="true"><p class="app-starting-note" role="status">Loading…</p></section>`;
}

// The sidebar's markup inside its navigation element; empty without a sidebar.
export function renderSidebarRegion(state: AppState, slots: RenderSlots): Markup {
  return slots.renderSidebar ? slots.renderSidebar(state) : html``;
}

export function renderPanelRegion(state: AppState, slots: RenderSlots, isStarting: boolean): Markup {
  return isStarting ? renderStartingPanel() : slots.renderPanel ? slots.renderPanel(state) : renderDefaultPanel(state);
}

export const mainRegionId = "app-main";

// The page's frame around the two regions' markup; with a sidebar, a link to skip past it comes
// first.
export function renderShell(sidebar: Markup | null, panel: Markup): Markup {
  const nav = sidebar ? html`<nav class="app-sidebar" aria-label="Tools" data-scroll-keep="sidebar">${sidebar}</nav>` : html``;
  const skip = sidebar ? html`<a class="app-skip-link" href="#${mainRegionId}" data-action="skip-to-main">Skip to main content</a>` : html``;
  return html`<div class="app-shell">${skip}${nav}<main class="app-content" id="${mainRegionId}" tabindex="-1">${panel}</main></div>`;
}

// `isStarting`: the start-up records are not in yet, so the panel waits.
export function renderApp(state: AppState, slots: RenderSlots = {}, isStarting = false): Markup {
  if (state.startupError !== undefined) {
    return renderStartupError(state.startupError);
  }
  const sidebar = slots.renderSidebar ? renderSidebarRegion(state, slots) : null;
  return renderShell(sidebar, renderPanelRegion(state, slots, isStarting));
}
