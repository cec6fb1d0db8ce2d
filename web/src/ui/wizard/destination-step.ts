// The destination step of the tools that write next to, beside or away from their inputs: the
// read-only card and the overlay that changes it.
import {
  destinationOverlayHint,
  destinationSummaryItems,
  toolOffersNewFolder,
  type DestinationMode,
  type DestinationSettings,
} from "../../domain/destination";
import { getToolWizardConfig } from "../../domain/wizard-config";
import type { ToolWizardState } from "../../domain/wizard-state";
import { renderIcon } from "../icons";
import { html, type Markup } from "../../markup";
import { renderOverlayShell } from "../widgets/overlay";

interface ModeCard {
  mode: DestinationMode;
  title: string;
  helper: string;
}

export function destinationModeCards(toolId: string): ModeCard[] {
  if (!toolOffersNewFolder(toolId)) {
    return [
      { mode: "in_place_suffix", title: "Keep next to the original", helper: "Adds a suffix to the file name beside the original." },
      { mode: "output_directory", title: "Save everything in one folder", helper: "Save all converted files into one place you pick." },
    ];
  }
  return [
    {
      mode: "in_place_suffix",
      title: "Save next to originals",
      helper: "Adds a suffix to the file name so the smaller copy sits beside the original.",
    },
    { mode: "new_folder", title: "Save in a new folder", helper: "Put results in a folder beside each original." },
    { mode: "output_directory", title: "Choose a folder", helper: "Save everything into one place you pick." },
  ];
}

export function destinationOverlaySubtitle(toolId: string): string {
  return getToolWizardConfig(toolId).destinationOverlaySubtitle ?? "Choose where the smaller files should be saved.";
}

export type DestinationField = "suffix" | "newFolderName" | "outputDirectory";

export const destinationFieldId = (toolId: string, field: DestinationField) => `destination-${field}-${toolId}`;

function renderSummary(settings: DestinationSettings): Markup {
  const items = destinationSummaryItems(settings).map(
    (item) =>
      html`<li class="app-summary-item" data-tone="${item.tone}">${renderIcon(item.tone === "issue" ? "circle-alert" : "check", 16)}<span>${item.text}</span></li>`,
  );
  return html`<ul class="app-summary">${items}</ul>`;
}

function renderField(toolId: string, field: DestinationField, label: string, value: string, extra: Markup = html``): Markup {
  const id = destinationFieldId(toolId, field);
  const placeholder = field === "outputDirectory" ? html` placeholder="Choose where files should go"` : "";
  return html`<div class="field app-mode-field"><label class="label" for="${id}">${label}</label><div class="field has-addons"><div class="control is-expanded"><input class="input" type="text" id="${id}" value="${value}" data-action="sync-destination-field" data-tool-id="${toolId}" data-field="${field}" spellcheck="false" autocomplete="off"${placeholder}></div>${extra}</div></div>`;
}

function renderModeField(toolId: string, settings: DestinationSettings): Markup {
  if (settings.mode === "in_place_suffix") {
    return renderField(toolId, "suffix", "File suffix", settings.suffix);
  }
  if (settings.mode === "new_folder") {
    return renderField(toolId, "newFolderName", "Folder name", settings.newFolderName);
  }
  const choose = html`<div class="control"><button type="button" class="button" data-action="choose-output-dir" data-tool-id="${toolId}" data-focus-key="choose-output-dir:${toolId}"><span class="icon">${renderIcon("folder-open", 16)}</span><span>Choose folder</span></button></div>`;
  return renderField(toolId, "outputDirectory", "Save folder", settings.outputDirectory, choose);
}

function renderOverlay(toolId: string, settings: DestinationSettings): Markup {
  const cards = destinationModeCards(toolId).map((card) => {
    const isActive = card.mode === settings.mode;
    return html`<div class="app-mode-card${isActive ? " is-active" : ""}"><button type="button" class="app-mode-choice" role="radio" aria-checked="${String(isActive)}" data-action="choose-destination-mode" data-tool-id="${toolId}" data-mode="${card.mode}" data-focus-key="mode:${toolId}:${card.mode}"><span class="app-mode-dot" aria-hidden="true"></span><span><span class="app-mode-title">${card.title}</span><span class="app-mode-helper">${card.helper}</span></span></button>${isActive ? renderModeField(toolId, settings) : ""}</div>`;
  });
  const hint = destinationOverlayHint(settings);
  const body = html`<div class="app-mode-cards" role="radiogroup" aria-label="Where files go">${cards}</div><section class="app-current-settings"><h3 class="title is-6">Current settings</h3>${renderSummary(settings)}</section>`;
  return renderOverlayShell({
    title: "Change destination",
    subtitle: destinationOverlaySubtitle(toolId),
    bodyHtml: body,
    toolId,
    cancelAction: "cancel-destination-overlay",
    doneAction: "close-destination-overlay",
    doneDisabled: hint !== "",
    doneTooltip: hint,
    frameClass: "app-destination-overlay",
  });
}

export function renderDestinationStep(toolId: string, record: ToolWizardState): Markup {
  const card = html`<section class="box app-card app-destination-card"><h3 class="title is-6 app-card-heading">${renderIcon("folder-open", 18)}<span>Save location</span></h3>${renderSummary(record.destination)}<button type="button" class="button" data-action="open-destination-overlay" data-tool-id="${toolId}" data-focus-key="open-destination:${toolId}">Change destination</button></section>`;
  return html`${card}${record.destinationOverlayOpen ? renderOverlay(toolId, record.destination) : ""}`;
}
