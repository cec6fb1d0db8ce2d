// The quality step of "Make PDFs Smaller": three preset cards with their size estimates.
import { compressCardSubtitle, estimateText, PDF_COMPRESS_PRESETS } from "./rules";
import type { WizardSlots } from "../../domain/wizard-slots";
import { renderIcon } from "../../ui/icons";
import { html, type Markup } from "../../markup";
import type { PdfCompressState } from "./rules-record";

export function renderCompressQualityStep(record: PdfCompressState): Markup {
  const cards = PDF_COMPRESS_PRESETS.map((preset) => {
    const isChosen = preset.id === record.preset;
    const badge = preset.badge ? html`<span class="tag is-primary is-light app-preset-badge">${preset.badge}</span>` : "";
    const check = isChosen ? html`<span class="app-preset-check">${renderIcon("check", 16)}</span>` : "";
    return html`<button type="button" class="app-preset-card app-quality-card${isChosen ? " is-active" : ""}" role="radio" aria-checked="${String(isChosen)}" data-action="choose-preset" data-tool-id="${record.toolId}" data-preset-id="${preset.id}" data-focus-key="preset:${record.toolId}:${preset.id}"><span class="app-preset-top">${badge}${check}</span><span class="app-preset-title">${preset.title}</span><span class="app-quality-estimate">${estimateText(preset)}</span><span class="app-preset-helper">${compressCardSubtitle(record.totalInputBytes, preset.estimatePercent)}</span></button>`;
  });
  return html`<div class="app-preset-cards" role="radiogroup" aria-label="Quality">${cards}</div>`;
}

export const pdfCompressScreen: WizardSlots<PdfCompressState> = {
  options: {
    render: (record, step) => (step === "options" ? renderCompressQualityStep(record) : undefined),
  },
};
