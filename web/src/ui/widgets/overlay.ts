// The overlay dialog frame with its Cancel and Done controls, and its keyboard rules: focus
// moves in when it opens, Tab stays inside, Escape runs the cancel action.
import { html, type Markup } from "../../markup";
import { tooltipAttributes } from "./tooltip";

export interface OverlayControlsOptions {
  cancelAction: string;
  doneAction: string;
  toolId: string;
  doneDisabled?: boolean;
  // The reason shown on hover while Done is unavailable (raw text).
  doneTooltip?: string;
}

export interface OverlayShellOptions extends OverlayControlsOptions {
  title: string;
  subtitle: string;
  bodyHtml: Markup;
  frameClass?: string;
  bodyClass?: string;
  backdropDismissAction?: string;
}

const overlaySelector = '[role="dialog"][aria-modal="true"]';

export function renderOverlayControls(options: OverlayControlsOptions): Markup {
  const doneState = options.doneDisabled
    ? html` aria-disabled="true"${tooltipAttributes(options.doneTooltip ?? "", "top")}`
    : "";
  return html`<div class="buttons app-overlay-controls"><button type="button" class="button" data-action="${options.cancelAction}" data-tool-id="${options.toolId}" data-overlay-cancel>Cancel</button><button type="button" class="button is-primary" data-action="${options.doneAction}" data-tool-id="${options.toolId}"${doneState}>Done</button></div>`;
}

export function renderOverlayShell(options: OverlayShellOptions): Markup {
  const titleId = `${options.toolId}-overlay-title`;
  const dismiss = options.backdropDismissAction
    ? html` data-action="${options.backdropDismissAction}" data-tool-id="${options.toolId}" data-backdrop-dismiss`
    : "";
  const frameClass = ["box", "app-overlay", options.frameClass ?? ""].join(" ").trim();
  const bodyClass = ["app-overlay-body", options.bodyClass ?? ""].join(" ").trim();
  return html`<div class="app-overlay-backdrop"${dismiss}><div class="${frameClass}" role="dialog" aria-modal="true" aria-labelledby="${titleId}" tabindex="-1"><header class="app-overlay-header"><h2 class="title is-5" id="${titleId}" tabindex="-1">${options.title}</h2><p class="subtitle is-6">${options.subtitle}</p></header>${renderOverlayControls(options)}<div class="${bodyClass}">${options.bodyHtml}</div></div></div>`;
}

function focusableIn(container: Element): HTMLElement[] {
  const candidates = container.querySelectorAll<HTMLElement>(
    'a[href], button, input, select, textarea, [tabindex]:not([tabindex="-1"])',
  );
  return Array.from(candidates).filter(
    (element) => !(element as HTMLButtonElement).disabled && !element.hidden && element.getAttribute("type") !== "hidden",
  );
}

export function openOverlay(root: Element): HTMLElement | null {
  const overlays = root.querySelectorAll<HTMLElement>(overlaySelector);
  return overlays.length > 0 ? overlays[overlays.length - 1] : null;
}

// After a render: when an overlay is open and the focus is not inside it (or on a control
// that became unavailable), focus its first control (or the frame itself).
export function focusOpenOverlay(root: Element): void {
  const overlay = openOverlay(root);
  const active = document.activeElement;
  if (!overlay || (active && overlay.contains(active) && !active.matches(":disabled"))) {
    return;
  }
  const first = focusableIn(overlay)[0] ?? overlay;
  first.focus();
}

// Keyboard handling inside an open overlay; answers true when it took the key.
export function handleOverlayKey(root: Element, event: KeyboardEvent): boolean {
  const overlay = openOverlay(root);
  if (!overlay) {
    return false;
  }
  if (event.key === "Escape") {
    const cancel = overlay.querySelector<HTMLElement>("[data-overlay-cancel]");
    if (cancel) {
      event.preventDefault();
      cancel.click();
      return true;
    }
    return false;
  }
  if (event.key !== "Tab") {
    return false;
  }
  const focusable = focusableIn(overlay);
  if (focusable.length === 0) {
    event.preventDefault();
    overlay.focus();
    return true;
  }
  const first = focusable[0];
  const last = focusable[focusable.length - 1];
  const active = document.activeElement;
  const isInside = overlay.contains(active);
  if (event.shiftKey && (active === first || !isInside || active === overlay)) {
    event.preventDefault();
    last.focus();
    return true;
  }
  if (!event.shiftKey && (active === last || !isInside)) {
    event.preventDefault();
    first.focus();
    return true;
  }
  return false;
}
