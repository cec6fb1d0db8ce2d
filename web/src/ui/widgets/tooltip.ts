// Tooltips: the attributes a trigger carries, the info hint button, and one shared bubble
// placed above or below its trigger.
import { escapeHtml, html, raw, type Markup } from "../../markup";

export type TooltipPlacement = "top" | "bottom";

export const tooltipEdgeMarginPx = 12;
export const tooltipGapPx = 8;
export const tooltipArrowPx = 8;

// A raw text; escaped here. No attributes for an empty text.
export function tooltipAttributes(text: string, placement: TooltipPlacement = "top"): Markup {
  if (text === "") {
    return raw("");
  }
  return raw(` data-tooltip="${escapeHtml(text)}" data-tooltip-placement="${placement}"`);
}

export function renderInfoHint(text: string, label: string, placement: TooltipPlacement = "top"): Markup {
  return html`<button type="button" class="button is-small is-rounded is-ghost app-info-hint" aria-label="${label}"${tooltipAttributes(text, placement)}><span class="app-info-icon" aria-hidden="true">i</span></button>`;
}

export interface TooltipRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface TooltipPosition {
  left: number;
  top: number;
  placement: TooltipPlacement;
  arrowLeft: number;
}

export function computeTooltipPosition(
  trigger: TooltipRect,
  bubble: { width: number; height: number },
  viewportWidth: number,
  wanted: TooltipPlacement,
): TooltipPosition {
  const centre = trigger.left + trigger.width / 2;
  let left = centre - bubble.width / 2;
  left = Math.min(left, viewportWidth - tooltipEdgeMarginPx - bubble.width);
  left = Math.max(left, tooltipEdgeMarginPx);
  let placement = wanted;
  let top = 0;
  if (placement === "top") {
    top = trigger.top - tooltipGapPx - tooltipArrowPx - bubble.height;
    if (top < tooltipEdgeMarginPx) {
      placement = "bottom";
    }
  }
  if (placement === "bottom") {
    top = trigger.top + trigger.height + tooltipGapPx + tooltipArrowPx;
  }
  const roundedLeft = Math.round(left);
  return {
    left: roundedLeft,
    top: Math.round(top),
    placement,
    arrowLeft: Math.round(centre - roundedLeft),
  };
}

const boundRoots = new WeakSet<Element>();
let bubble: HTMLElement | null = null;
let activeTrigger: HTMLElement | null = null;
let detachHideListeners: (() => void) | null = null;

function triggerOf(target: EventTarget | null): HTMLElement | null {
  let element = target instanceof Element ? target : null;
  while (element) {
    const text = element.getAttribute("data-tooltip");
    if (text !== null && text !== "") {
      return element as HTMLElement;
    }
    element = element.parentElement;
  }
  return null;
}

function ensureBubble(): HTMLElement {
  if (bubble && bubble.isConnected) {
    return bubble;
  }
  bubble = document.createElement("div");
  bubble.id = "app-tooltip";
  bubble.className = "app-tooltip";
  bubble.setAttribute("role", "tooltip");
  // Read through its trigger's aria-describedby; the bubble itself is only what the eye sees.
  bubble.setAttribute("aria-hidden", "true");
  bubble.hidden = true;
  const content = document.createElement("div");
  content.className = "app-tooltip-content";
  const arrow = document.createElement("div");
  arrow.className = "app-tooltip-arrow";
  bubble.append(content, arrow);
  document.body.append(bubble);
  return bubble;
}

export function hideTooltip(): void {
  activeTrigger?.removeAttribute("aria-describedby");
  activeTrigger = null;
  if (bubble) {
    bubble.hidden = true;
    bubble.classList.remove("is-visible");
  }
  detachHideListeners?.();
  detachHideListeners = null;
}

function showTooltip(trigger: HTMLElement): void {
  const text = trigger.getAttribute("data-tooltip") ?? "";
  const wanted: TooltipPlacement =
    trigger.getAttribute("data-tooltip-placement") === "bottom" ? "bottom" : "top";
  const element = ensureBubble();
  (element.firstElementChild as HTMLElement).textContent = text;
  element.classList.remove("is-visible");
  element.style.visibility = "hidden";
  element.hidden = false;
  const size = element.getBoundingClientRect();
  const rect = trigger.getBoundingClientRect();
  const position = computeTooltipPosition(
    { left: rect.left, top: rect.top, width: rect.width, height: rect.height },
    { width: size.width, height: size.height },
    window.innerWidth,
    wanted,
  );
  element.style.left = `${position.left}px`;
  element.style.top = `${position.top}px`;
  element.dataset.placement = position.placement;
  (element.lastElementChild as HTMLElement).style.left = `${position.arrowLeft}px`;
  element.style.visibility = "";
  element.classList.add("is-visible");
  if (activeTrigger && activeTrigger !== trigger) {
    activeTrigger.removeAttribute("aria-describedby");
  }
  trigger.setAttribute("aria-describedby", element.id);
  activeTrigger = trigger;
  if (!detachHideListeners) {
    const hide = () => hideTooltip();
    document.addEventListener("scroll", hide, true);
    window.addEventListener("resize", hide);
    detachHideListeners = () => {
      document.removeEventListener("scroll", hide, true);
      window.removeEventListener("resize", hide);
    };
  }
}

// Binds the tooltip handlers to the root; a second call for the same root does nothing.
export function bindTooltips(root: Element): void {
  if (boundRoots.has(root)) {
    return;
  }
  boundRoots.add(root);
  root.addEventListener("mouseover", (event) => {
    const trigger = triggerOf(event.target);
    if (trigger && trigger !== activeTrigger) {
      showTooltip(trigger);
    }
  });
  root.addEventListener("mouseout", (event) => {
    const mouse = event as MouseEvent;
    if (!activeTrigger || !activeTrigger.contains(mouse.target as Node)) {
      return;
    }
    const next = mouse.relatedTarget as Node | null;
    if (next && activeTrigger.contains(next)) {
      return;
    }
    hideTooltip();
  });
  root.addEventListener("focusin", (event) => {
    const trigger = triggerOf(event.target);
    if (trigger) {
      showTooltip(trigger);
    }
  });
  root.addEventListener("focusout", (event) => {
    if (activeTrigger && event.target === activeTrigger) {
      hideTooltip();
    }
  });
}

// After a render or patch: the bubble goes with its trigger, with its reason (the trigger's
// text gone) and on another screen or step; a changed reason is shown in its place.
export function settleTooltip(isNewView: boolean): void {
  if (!activeTrigger) {
    return;
  }
  const text = activeTrigger.getAttribute("data-tooltip") ?? "";
  if (isNewView || !activeTrigger.isConnected || text === "") {
    hideTooltip();
    return;
  }
  if (bubble?.firstElementChild?.textContent !== text) {
    showTooltip(activeTrigger);
  }
}
