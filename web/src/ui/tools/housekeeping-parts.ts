// Pieces the housekeeping screens share: figure rows, the warning banner, summary lists, the
// scan depth cards and the clean-up confirmation.
import { renderIcon } from "../icons";
import { html, type Markup } from "../../markup";

export interface FigureItem {
  label: string;
  value: string;
  note?: string;
}

export function renderFigures(items: readonly FigureItem[]): Markup {
  const cells = items.map(
    (item) =>
      html`<div class="app-tool-figure"><dt>${item.label}</dt><dd>${item.value}</dd>${item.note ? html`<dd class="app-tool-figure-note">${item.note}</dd>` : ""}</div>`,
  );
  return html`<dl class="app-tool-figures">${cells}</dl>`;
}

export function renderWarningBanner(text: string): Markup {
  return text === "" ? html`` : html`<div class="notification is-warning is-light app-tool-banner" role="status">${text}</div>`;
}

export interface SummaryLine {
  text: string;
  tone?: "ok" | "issue";
}

export function renderSummaryList(items: readonly SummaryLine[]): Markup {
  return html`<ul class="app-summary">${items.map(
    (item) =>
      html`<li class="app-summary-item" data-tone="${item.tone ?? "ok"}">${renderIcon(item.tone === "issue" ? "circle-alert" : "check", 16)}<span>${item.text}</span></li>`,
  )}</ul>`;
}

export interface DepthCard {
  id: string;
  label: string;
  tag: string;
  description: string;
  depthPercent: number;
  badge?: string;
  icon: string;
}

// Cards with a "Scan depth" bar; the chosen one carries a check mark.
export function renderDepthCards(toolId: string, action: string, cards: readonly DepthCard[], chosen: string, label: string): Markup {
  const items = cards.map((card) => {
    const isChosen = card.id === chosen;
    const badge = card.badge ? html`<span class="tag is-primary is-light app-depth-badge">${card.badge}</span>` : "";
    const mark = isChosen ? html`<span class="app-card-check" aria-hidden="true">${renderIcon("check", 16)}</span>` : "";
    return html`<button type="button" class="app-preset-card app-depth-card${isChosen ? " is-active" : ""}" role="radio" aria-checked="${String(isChosen)}" data-action="${action}" data-tool-id="${toolId}" data-preset-id="${card.id}" data-focus-key="${action}:${card.id}">${badge}${mark}<span class="app-depth-icon" aria-hidden="true">${renderIcon(card.icon, 22)}</span><span class="app-preset-title">${card.label}</span><span class="app-depth-tag">${card.tag}</span><span class="app-preset-helper">${card.description}</span><span class="app-depth-bar-label">Scan depth</span><span class="app-depth-bar" aria-hidden="true"><span class="app-depth-bar-fill" style="width: ${String(card.depthPercent)}%"></span></span></button>`;
  });
  return html`<div class="app-preset-cards app-depth-cards" role="radiogroup" aria-label="${label}">${items}</div>`;
}

export function renderConfirmShell(
  toolId: string,
  lines: Markup,
  cancelAction: string,
  acceptAction: string,
  acceptDisabled: boolean,
): Markup {
  const titleId = `${toolId}-confirm-title`;
  const state = acceptDisabled ? html` aria-disabled="true"` : "";
  return html`<div class="app-overlay-backdrop"><div class="box app-overlay app-confirm-overlay" role="dialog" aria-modal="true" aria-labelledby="${titleId}" tabindex="-1"><header class="app-overlay-header"><h2 class="title is-5" id="${titleId}">Confirm cleanup</h2><p class="subtitle is-6">Review what will happen before continuing.</p></header><div class="app-overlay-body">${lines}</div><div class="buttons app-overlay-controls"><button type="button" class="button" data-action="${cancelAction}" data-tool-id="${toolId}" data-overlay-cancel>Cancel</button><button type="button" class="button is-danger" data-action="${acceptAction}" data-tool-id="${toolId}"${state}>Yes, continue</button></div></div></div>`;
}
