// The blocks Settings is made of: a card (icon, title, optional description, body) and a row
// (title tied to its control, optional description, the control).
import { renderIcon } from "../icons";
import { html, type Markup } from "../../markup";

export interface SettingsCard {
  icon: string;
  title: string;
  description?: string;
  body: Markup;
}

export function renderSettingsCard(card: SettingsCard): Markup {
  const description = card.description ? html`<p class="app-settings-card-description">${card.description}</p>` : "";
  return html`<section class="box app-card app-settings-card"><h3 class="title is-6 app-card-heading">${renderIcon(card.icon, 18)}<span>${card.title}</span></h3>${description}${card.body}</section>`;
}

export interface SettingsRow {
  title: string;
  description?: string | Markup;
  control: Markup;
  // The control's id: the title becomes its label.
  controlId?: string;
  // Shown under the row, across its width (a check's result).
  after?: Markup;
}

export function renderSettingsRow(row: SettingsRow): Markup {
  const title = row.controlId
    ? html`<label class="label app-settings-row-title" for="${row.controlId}">${row.title}</label>`
    : html`<p class="app-settings-row-title has-text-weight-semibold">${row.title}</p>`;
  const description = row.description ? html`<p class="app-settings-row-description">${row.description}</p>` : "";
  return html`<div class="app-settings-row"><div class="app-settings-row-main"><div class="app-settings-row-text">${title}${description}</div><div class="app-settings-row-control">${row.control}</div></div>${row.after ?? ""}</div>`;
}
