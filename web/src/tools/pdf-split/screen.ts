// The split options step of "Split PDFs": the mode tiles, the chosen mode's field, the step's
// message and the "More options" overlay for pictures.
import {
  PDF_SPLIT_IMAGE_NAME_OPTIONS,
  PDF_SPLIT_MODE_OPTIONS,
  readPagesPerChunk,
  splitOptionsMessage,
} from "./rules";
import type { WizardSlots } from "../../domain/wizard-slots";
import { renderIcon } from "../../ui/icons";
import { html, type Markup } from "../../markup";
import { renderOverlayShell } from "../../ui/widgets/overlay";
import type { PdfSplitState } from "./rules-record";

export const splitPagesFieldId = (toolId: string) => `split-pages-${toolId}`;
export const splitChunkFieldId = (toolId: string) => `split-chunk-${toolId}`;

function renderTile(options: {
  action: string;
  toolId: string;
  value: string;
  label: string;
  helper: string;
  isChosen: boolean;
  icon?: string;
  role?: "radio" | "toggle";
}): Markup {
  const state =
    options.role === "toggle" ? html` aria-pressed="${String(options.isChosen)}"` : html` role="radio" aria-checked="${String(options.isChosen)}"`;
  const icon = options.icon ? html`<span class="app-tile-icon">${renderIcon(options.icon, 22)}</span>` : "";
  const check = options.isChosen ? html`<span class="app-preset-check">${renderIcon("check", 16)}</span>` : "";
  return html`<button type="button" class="app-preset-card app-tile${options.isChosen ? " is-active" : ""}"${state} data-action="${options.action}" data-tool-id="${options.toolId}" data-value="${options.value}" data-focus-key="${options.action}:${options.toolId}:${options.value}"><span class="app-preset-top">${icon}${check}</span><span class="app-preset-title">${options.label}</span><span class="app-preset-helper">${options.helper}</span></button>`;
}

function renderModeDetail(record: PdfSplitState): Markup {
  const toolId = record.toolId;
  if (record.splitMode === "specific_pages") {
    const id = splitPagesFieldId(toolId);
    return html`<div class="field app-split-detail"><label class="label" for="${id}">Pages to extract</label><div class="control"><input class="input" type="text" id="${id}" value="${record.splitPagesSpec}" placeholder="1, 3-5, 8" data-action="split-sync-pages" data-tool-id="${toolId}" spellcheck="false" autocomplete="off" aria-describedby="${id}-hint"></div><p class="help" id="${id}-hint">Use commas between pages, or a dash for a range.</p></div>`;
  }
  if (record.splitMode === "every_n_pages") {
    const id = splitChunkFieldId(toolId);
    return html`<div class="field app-split-detail"><label class="label" for="${id}">Pages per file</label><div class="control"><input class="input app-split-chunk" type="number" min="2" step="1" id="${id}" value="${record.splitPagesPerChunk}" data-action="split-sync-chunk" data-tool-id="${toolId}"></div></div>`;
  }
  return html``;
}

function renderMoreOptions(record: PdfSplitState): Markup {
  const toolId = record.toolId;
  const names = record.splitExtractImages
    ? html`<section class="app-split-names"><h3 class="title is-6">Image file names</h3><div class="app-preset-cards" role="radiogroup" aria-label="Image file names">${PDF_SPLIT_IMAGE_NAME_OPTIONS.map(
        (option) =>
          renderTile({
            action: "split-choose-image-names",
            toolId,
            value: option.id,
            label: option.label,
            helper: option.helper,
            isChosen: record.splitImageNameMode === option.id,
          }),
      )}</div><p class="help">Example: sample-1.png, sample-2.png</p></section>`
    : "";
  const body = html`<div class="app-preset-cards">${renderTile({
    action: "split-toggle-images",
    toolId,
    value: "extract",
    label: "Extract images from PDFs",
    helper: "Save embedded pictures as separate image files.",
    isChosen: record.splitExtractImages,
    icon: "image",
    role: "toggle",
  })}</div>${names}`;
  return renderOverlayShell({
    title: "More options",
    subtitle: "Optional: save pictures from each PDF in addition to the split files.",
    bodyHtml: body,
    toolId,
    cancelAction: "split-close-more",
    doneAction: "split-done-more",
    frameClass: "app-split-overlay",
  });
}

export function renderSplitOptionsStep(record: PdfSplitState): Markup {
  const toolId = record.toolId;
  const tiles = PDF_SPLIT_MODE_OPTIONS.map((option) =>
    renderTile({
      action: "split-choose-mode",
      toolId,
      value: option.id,
      label: option.label,
      helper: option.helper,
      isChosen: record.splitMode === option.id,
      icon: option.icon,
    }),
  );
  const message = splitOptionsMessage(record);
  const issue = message !== "" ? html`<p class="help is-danger app-step-issue" role="status">${message}</p>` : "";
  const overlay = record.splitExtraOptionsOpen ? renderMoreOptions(record) : "";
  return html`<div class="app-preset-cards" role="radiogroup" aria-label="How to split">${tiles}</div>${renderModeDetail(record)}${issue}<button type="button" class="button app-split-more" data-action="split-open-more" data-tool-id="${toolId}" data-focus-key="split-open-more:${toolId}"><span class="icon">${renderIcon("sliders-horizontal", 16)}</span><span>More options</span></button>${overlay}`;
}

// The two fields, read the way their keystrokes are.
export function readSplitFields(root: ParentNode, record: PdfSplitState): PdfSplitState {
  const pages = root.querySelector<HTMLInputElement>(`#${splitPagesFieldId(record.toolId)}`);
  const chunk = root.querySelector<HTMLInputElement>(`#${splitChunkFieldId(record.toolId)}`);
  return {
    ...record,
    splitPagesSpec: pages ? pages.value : record.splitPagesSpec,
    splitPagesPerChunk: chunk ? readPagesPerChunk(chunk.value) : record.splitPagesPerChunk,
  };
}

export const pdfSplitScreen: WizardSlots<PdfSplitState> = {
  options: {
    check: (record) => {
      const message = splitOptionsMessage(record);
      return message === "" ? { ok: true } : { ok: false, hint: message };
    },
    render: (record, step) => (step === "options" ? renderSplitOptionsStep(record) : undefined),
    readFields: readSplitFields,
  },
};
