// Create Video From Audio: the visuals step and its "Advanced video settings" overlay.
import { processableFileCount } from "../../domain/tool-input";
import {
  IMAGE_DURATION_PRESETS,
  VIDEO_FROM_AUDIO_TRANSITIONS,
  clampImageDuration,
  readTransitionLength,
  syncVisualOrderPaths,
  visualFiles,
  visualsCheck,
  visualRowName,
  visualSummaryLine,
} from "./rules";
import type { WizardSlots } from "../../domain/wizard-slots";
import { getToolWizardConfig } from "../../domain/wizard-config";
import { renderIcon } from "../../ui/icons";
import { html, type Markup } from "../../markup";
import { renderOverlayShell } from "../../ui/widgets/overlay";
import { inputListOf, renderInputList } from "../../ui/wizard/input-step";
import { renderChoices, renderOptionSection } from "../../ui/tools/media-controls";
import type { VideoFromAudioState } from "./rules-record";

const toolId = "video_from_audio";

export const transitionLengthId = "vfa-transition-length";

function renderOrder(record: VideoFromAudioState): Markup {
  const count = record.visualOrderPaths.length;
  const rows = record.visualOrderPaths.map((path, index) => {
    const name = visualRowName(path);
    const button = (action: string, label: string, icon: string, disabled: boolean) =>
      html`<button type="button" class="button is-small is-ghost" data-action="${action}" data-tool-id="${toolId}" data-index="${index}" data-focus-key="${action}:${index}" aria-label="${label} ${name}" title="${label}"${disabled ? html` disabled` : ""}>${renderIcon(icon, 16)}</button>`;
    return html`<li class="app-order-row" data-visual-index="${index}"><span class="app-order-position">${index + 1}</span><span class="app-drag-handle" data-action="vfa-drag" data-tool-id="${toolId}" data-index="${index}" aria-hidden="true">${renderIcon("grip-vertical", 16)}</span><span class="app-order-name">${name}</span>${button("vfa-move-up", "Move up", "arrow-up", index === 0)}${button("vfa-move-down", "Move down", "arrow-down", index === count - 1)}<button type="button" class="button is-small is-ghost has-text-danger-on-scheme" data-action="vfa-remove" data-tool-id="${toolId}" data-index="${index}" data-focus-key="vfa-remove:${index}" data-removes aria-label="Remove ${name}">Remove</button></li>`;
  });
  const reset = record.visualHasFolderInput
    ? html`<button type="button" class="button is-small" data-action="vfa-reset-order" data-tool-id="${toolId}" data-focus-key="vfa-reset-order">Reset to folder order</button>`
    : "";
  return renderOptionSection(
    "Visual order",
    "Drag visuals by the handle to change the order they appear in the video.",
    html`<ol class="app-order-rows" data-scroll-keep="vfa-advanced">${rows}</ol>`,
    reset,
    true,
  );
}

function renderOverlay(record: VideoFromAudioState): Markup {
  const transitions = renderChoices(
    { toolId, action: "vfa-transition", label: "Between visuals", look: "card" },
    VIDEO_FROM_AUDIO_TRANSITIONS.map((item) => ({ label: item.label, value: item.id, isMarked: item.id === record.transition })),
  );
  const length =
    record.transition !== "none"
      ? html`<div class="field app-short-field"><label class="label" for="${transitionLengthId}">Transition duration (seconds)</label><div class="control"><input class="input" type="number" id="${transitionLengthId}" min="0.1" max="8" step="0.1" value="${record.transitionDurationDraft ?? String(record.transitionDurationSeconds)}" data-action="vfa-transition-length" data-tool-id="${toolId}"></div></div>`
      : "";
  const duration = clampImageDuration(record.imageDurationSeconds);
  const presets = renderChoices(
    { toolId, action: "vfa-duration", label: "Image duration", look: "tile" },
    IMAGE_DURATION_PRESETS.map((seconds) => ({ label: `${seconds}s`, value: String(seconds), isMarked: seconds === duration })),
  );
  const steps = html`<div class="app-duration-steps"><button type="button" class="button is-small" data-action="vfa-duration-step" data-tool-id="${toolId}" data-value="-5" data-focus-key="vfa-duration-minus">−5 sec</button><span class="app-duration-value">${duration}s</span><button type="button" class="button is-small" data-action="vfa-duration-step" data-tool-id="${toolId}" data-value="5" data-focus-key="vfa-duration-plus">+5 sec</button></div>`;
  const timing = renderOptionSection(
    "Timing and transitions",
    undefined,
    html`<h4 class="app-catalog-heading">Between visuals</h4>${transitions}${length}<h4 class="app-catalog-heading">Image duration</h4>${presets}${steps}`,
  );
  return renderOverlayShell({
    title: "Advanced video settings",
    subtitle: "Arrange visuals, transitions, and how long each image stays on screen.",
    bodyHtml: html`<p class="app-vfa-summary" data-vfa-summary>${visualSummaryLine(record)}</p>${timing}${renderOrder(record)}`,
    toolId,
    cancelAction: "vfa-cancel",
    doneAction: "vfa-done",
    frameClass: "app-media-overlay",
  });
}

export function renderVisualsStep(record: VideoFromAudioState): Markup {
  const base = getToolWizardConfig(toolId);
  const config = { ...base, fieldHints: { dropZonePrimary: { label: "Drop zone", text: "Drag images, videos, or folders here" } } };
  const count = processableFileCount(record.visualEntries);
  const advanced =
    visualFiles(record).length > 0
      ? html`<button type="button" class="button is-small" data-action="vfa-open" data-tool-id="${toolId}" data-focus-key="vfa-open">Advanced</button>`
      : "";
  const heading = html`<div class="app-visuals-heading"><h3 class="title is-6 app-input-heading" data-removal-report tabindex="-1">${count > 0 ? `Selected images and videos (${count})` : "Selected images and videos"}</h3>${advanced}</div>`;
  const overlay = record.visualAdvancedOpen ? renderOverlay(record) : "";
  return html`${renderInputList(config, inputListOf(record, "visuals"), heading)}${overlay}`;
}

// The length field as typed is read when the step is left.
function commitTransitionDraft(record: VideoFromAudioState): VideoFromAudioState {
  if (record.transitionDurationDraft === undefined) {
    return record;
  }
  return { ...readTransitionLength(record, record.transitionDurationDraft), transitionDurationDraft: undefined };
}

export const videoFromAudioScreen: WizardSlots<VideoFromAudioState> = {
  inputs: {
    syncVisualOrder: syncVisualOrderPaths,
    // The order is the user's own from then on.
    visualRemoved: (record) => ({ ...record, visualOrderMode: "manual" }),
  },
  options: {
    render: (record, step) => (step === "visuals" ? renderVisualsStep(record) : undefined),
    checkVisuals: visualsCheck,
    leaveForwards: (step, next) => (step === "visuals" ? { ...syncVisualOrderPaths(next), visualAdvancedOpen: false } : next),
    readFields: (_root, record) => commitTransitionDraft(record),
  },
  destination: { prepareSummary: (record) => syncVisualOrderPaths(commitTransitionDraft(record)) },
};
