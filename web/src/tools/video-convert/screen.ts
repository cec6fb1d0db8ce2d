// Convert Video Files: the goal cards, the custom preset card and the custom-preset overlay.
import {
  VIDEO_CONVERT_FORMATS,
  VIDEO_CONVERT_GOALS,
  VIDEO_FRAME_RATES,
  VIDEO_QUALITY_TIERS,
  VIDEO_RESOLUTIONS,
  isVideoGoalMarked,
  videoFormatTakesSize,
  videoSelectionLine,
} from "./rules";
import { html, type Markup } from "../../markup";
import { renderOverlayShell } from "../../ui/widgets/overlay";
import { renderChoices, renderCustomCard, renderGoalCards, renderOpenButton, renderOptionSection, renderOrDivider } from "../../ui/tools/media-controls";
import type { WizardSlots } from "../../domain/wizard-slots";
import type { VideoConvertState } from "./rules-record";

const toolId = "video_convert";

function renderOverlay(record: VideoConvertState): Markup {
  const format = record.videoConvertOutputFormat;
  const section = (title: string, action: string, choices: Array<{ label: string; value: string; isMarked: boolean }>) =>
    renderOptionSection(title, undefined, renderChoices({ toolId, action, label: title, look: "tile" }, choices));
  const formats = section(
    "Output format",
    "video-convert-format",
    VIDEO_CONVERT_FORMATS.map((entry) => ({ label: entry.overlayLabel, value: entry.id, isMarked: entry.id === format })),
  );
  const quality = section(
    "Quality",
    "video-convert-quality",
    VIDEO_QUALITY_TIERS.map((label, tier) => ({ label, value: String(tier), isMarked: record.videoConvertQualityTier === tier })),
  );
  const size = videoFormatTakesSize(format)
    ? html`${section(
        "Resolution",
        "video-convert-resolution",
        VIDEO_RESOLUTIONS.map((entry) => ({ label: entry.label, value: entry.value, isMarked: entry.value === record.videoConvertResolution })),
      )}${section(
        "Frame rate",
        "video-convert-fps",
        VIDEO_FRAME_RATES.map((entry) => ({ label: entry.label, value: entry.value, isMarked: entry.value === record.videoConvertFps })),
      )}`
    : "";
  const current = html`<section class="app-current-settings"><h3 class="title is-6">Current selection</h3><p data-current-selection>${videoSelectionLine(record)}</p></section>`;
  return renderOverlayShell({
    title: "Custom preset",
    subtitle: "Choose output format, quality, resolution, and frame rate.",
    bodyHtml: html`${formats}${quality}${size}${current}`,
    toolId,
    cancelAction: "video-convert-cancel",
    doneAction: "video-convert-done",
    frameClass: "app-media-overlay",
  });
}

export function renderVideoConvertOptions(record: VideoConvertState): Markup {
  const goals = renderGoalCards(
    toolId,
    "video-convert-goal",
    VIDEO_CONVERT_GOALS.map((goal, index) => ({ title: goal.title, helper: goal.helper, isMarked: isVideoGoalMarked(record, index) })),
  );
  const custom =
    record.videoConvertActiveGoal === -1
      ? renderCustomCard("Custom preset", [videoSelectionLine(record)], renderOpenButton(toolId, "video-convert-open", "Edit custom preset"))
      : "";
  const overlay = record.videoConvertAdvancedOpen ? renderOverlay(record) : "";
  return html`${goals}${custom}${renderOrDivider()}<div class="app-custom-area">${renderOpenButton(toolId, "video-convert-open", "Create a custom preset")}</div>${overlay}`;
}

export const videoConvertScreen: WizardSlots<VideoConvertState> = {
  options: { render: (record, step) => (step === "options" ? renderVideoConvertOptions(record) : undefined) },
};
