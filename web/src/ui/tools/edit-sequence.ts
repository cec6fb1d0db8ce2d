// The two edit tools' options step and sequence overlay: template cards and select, the custom
// sequence card, the catalogue with search and favourites, and the sequence cards.
import {
  catalogLabel,
  catalogSections,
  editCountLine,
  isKindAddable,
  isTemplateMarked,
  sequenceLabels,
  sequenceOf,
  showsCustomSequence,
  type EditToolRules,
  sequenceField,
} from "../../domain/edit-sequence";
import type { ScreenRecord, ToolWizardState } from "../../domain/wizard-state";
import { renderIcon } from "../icons";
import { html, type Markup } from "../../markup";
import { renderOverlayShell } from "../widgets/overlay";
import { renderBulmaField, renderBulmaSelect } from "../widgets/select";
import { renderCustomCard, renderOpenButton, renderOrDivider } from "./media-controls";

export interface SequenceView {
  rules: EditToolRules;
  searchPlaceholder: string;
  // The controls of an expanded card.
  renderSettings(record: ToolWizardState, operation: ScreenRecord, index: number): Markup;
}

export const catalogSearchId = (toolId: string) => `edit-search-${toolId}`;
export const templateSelectId = (toolId: string) => `edit-template-${toolId}`;

export function renderEditOptions(view: SequenceView, record: ToolWizardState): Markup {
  const { rules } = view;
  const toolId = rules.toolId;
  const cards = rules.builtinTemplates.map((template) => {
    const marked = isTemplateMarked(rules, record, template.id);
    const mark = marked ? html`<span class="app-goal-check" aria-hidden="true">${renderIcon("check", 16)}</span>` : "";
    return html`<button type="button" class="app-preset-card app-goal-card${marked ? " is-active" : ""}" aria-pressed="${String(marked)}" data-action="edit-template" data-tool-id="${toolId}" data-value="${template.id}" data-focus-key="edit-template:${toolId}:${template.id}">${mark}<span class="app-preset-title">${template.name}</span><span class="app-preset-helper">${template.subtitle}</span></button>`;
  });
  const custom = sequenceField(rules.fields, record, "custom");
  const options = [
    { value: "", label: "Choose a template" },
    ...sequenceField(rules.fields, record, "templates").map((template) => ({
      value: template.id,
      label: String(template.name ?? template.id),
      selected: !custom && template.id === record.preset,
    })),
  ];
  const select = renderBulmaField(
    "Browse all templates",
    templateSelectId(toolId),
    renderBulmaSelect({ id: templateSelectId(toolId), options, action: "edit-template-select", toolId, fullWidth: false }),
  );
  const overlay = sequenceField(rules.fields, record, "open") ? renderSequenceOverlay(view, record) : "";
  return html`<div class="app-preset-cards app-goal-cards">${cards}</div><div class="app-template-select">${select}</div>${renderOrDivider()}${renderCustomArea(view, record)}${overlay}`;
}

// The custom sequence card, or the button that starts one.
export function renderCustomArea(view: SequenceView, record: ToolWizardState): Markup {
  const { rules } = view;
  const toolId = rules.toolId;
  const after = showsCustomSequence(rules, record)
    ? renderCustomCard(
        "Custom sequence",
        ["Your edits will run in this order:", sequenceLabels(rules, record)],
        renderOpenButton(toolId, "edit-open-sequence", "Edit custom sequence"),
      )
    : renderOpenButton(toolId, "edit-open-sequence", "Create a custom sequence");
  return html`<div class="app-custom-area">${after}</div>`;
}

function renderCatalog(view: SequenceView, record: ToolWizardState): Markup {
  const { rules } = view;
  const toolId = rules.toolId;
  const search = sequenceField(rules.fields, record, "search");
  const sections = catalogSections(rules, sequenceField(rules.fields, record, "favorites"), search).map((section) => {
    const tiles = section.items.map((item) => {
      const addable = isKindAddable(rules, record, item.kind);
      return html`<li><button type="button" class="app-catalog-tile" data-action="edit-add" data-tool-id="${toolId}" data-value="${item.kind}" data-focus-key="edit-add:${toolId}:${section.heading}:${item.kind}"${addable ? "" : html` disabled`}><span class="app-choice-title">${item.label}</span><span class="app-choice-helper">${item.helper}</span></button></li>`;
    });
    return html`<section class="app-catalog-section"><h3 class="app-catalog-heading">${section.heading}</h3><ul class="app-catalog-items">${tiles}</ul></section>`;
  });
  const id = catalogSearchId(toolId);
  return html`<div class="app-catalog"><div class="field"><label class="label" for="${id}">Search edits</label><div class="control"><input class="input" type="search" id="${id}" value="${search}" placeholder="${view.searchPlaceholder}" data-action="edit-search" data-tool-id="${toolId}" autocomplete="off"></div></div>${sections}</div>`;
}

export function renderSequenceCard(view: SequenceView, record: ToolWizardState, operation: ScreenRecord, index: number, count: number): Markup {
  const { rules } = view;
  const toolId = rules.toolId;
  const kind = String(operation.kind);
  const label = catalogLabel(rules, kind);
  const expanded = sequenceField(rules.fields, record, "expanded") === index;
  // The card's name for a screen reader; two edits of one kind differ by their place.
  const named = `${label}, edit ${index + 1}`;
  const favorite = sequenceField(rules.fields, record, "favorites").includes(kind);
  const button = (action: string, text: string, icon: string, extra: Markup | string = "") =>
    html`<button type="button" class="button is-small is-ghost" data-action="${action}" data-tool-id="${toolId}" data-index="${index}" data-focus-key="${action}:${toolId}:${index}" aria-label="${text} ${label}" title="${text}"${extra}><span aria-hidden="true">${icon}</span></button>`;
  const moves = html`${button("edit-move-up", "Move up", "↑", index === 0 ? html` disabled` : "")}${button("edit-move-down", "Move down", "↓", index === count - 1 ? html` disabled` : "")}`;
  const settings = html`<button type="button" class="button is-small" data-action="edit-settings" data-tool-id="${toolId}" data-index="${index}" data-focus-key="edit-settings:${toolId}:${index}" aria-expanded="${String(expanded)}" aria-label="Settings for ${named}">Settings</button>`;
  const star = html`<button type="button" class="button is-small is-ghost app-favorite-toggle${favorite ? " is-favorite" : ""}" data-action="edit-favorite" data-tool-id="${toolId}" data-value="${kind}" data-focus-key="edit-favorite:${toolId}:${index}" aria-pressed="${String(favorite)}" aria-label="Favorite ${label}" title="${favorite ? "Remove from favorites" : "Add to favorites"}">${favorite ? "★" : "☆"}</button>`;
  const remove = html`<button type="button" class="button is-small is-ghost has-text-danger-on-scheme" data-action="edit-remove" data-tool-id="${toolId}" data-index="${index}" data-focus-key="edit-remove:${toolId}:${index}" data-removes aria-label="Remove ${named}">Remove</button>`;
  const body = expanded ? html`<div class="app-edit-settings">${view.renderSettings(record, operation, index)}</div>` : "";
  return html`<li class="app-edit-card" data-edit-index="${index}" data-edit-kind="${kind}"><div class="app-edit-card-row"><span class="app-edit-position">${index + 1}</span><div class="app-edit-card-text"><p class="app-edit-label">${label}</p><p class="app-edit-summary">${rules.summary(operation)}</p></div><div class="app-edit-card-actions">${moves}${settings}${star}${remove}</div></div>${body}</li>`;
}

// The sequence cards, or the line that stands for an empty sequence.
export function renderSequenceList(view: SequenceView, record: ToolWizardState): Markup {
  const operations = sequenceOf(view.rules, record);
  return operations.length > 0
    ? html`<ol class="app-edit-cards">${operations.map((operation, index) => renderSequenceCard(view, record, operation, index, operations.length))}</ol>`
    : html`<p class="app-empty-line">Add edits from the list on the left to build your sequence.</p>`;
}

export function renderSequenceOverlay(view: SequenceView, record: ToolWizardState): Markup {
  const { rules } = view;
  const operations = sequenceOf(rules, record);
  const body = html`<p class="app-edit-count" role="status" data-removal-report tabindex="-1">${editCountLine(operations.length)}</p><div class="app-sequence-columns">${renderCatalog(view, record)}<section class="app-sequence"><h3 class="title is-6">Edit sequence</h3>${renderSequenceList(view, record)}</section></div>`;
  return renderOverlayShell({
    title: "Build your edit sequence",
    subtitle: "Add edits, reorder them, and fine-tune each step.",
    bodyHtml: body,
    toolId: rules.toolId,
    cancelAction: "edit-cancel-sequence",
    doneAction: "edit-done-sequence",
    frameClass: "app-media-overlay is-wide",
    bodyClass: "app-sequence-body",
  });
}
