// Convert Audio Files: the goal cards, the custom preset card and the custom-preset overlay.
import {
  AUDIO_CONVERT_FORMATS,
  AUDIO_CONVERT_GOALS,
  MP3_CHANNEL_CHOICES,
  MP3_QUALITY_TIERS,
  MP3_SIZE_CHOICES,
  audioPresetsOfFormat,
  audioSelectionLine,
  isAudioGoalMarked,
} from "./rules";
import { html, type Markup } from "../../markup";
import { renderOverlayShell } from "../../ui/widgets/overlay";
import { renderChoices, renderCustomCard, renderGoalCards, renderOpenButton, renderOptionSection, renderOrDivider } from "../../ui/tools/media-controls";
import type { WizardSlots } from "../../domain/wizard-slots";
import type { AudioConvertState } from "./rules-record";

const toolId = "audio_convert";

function renderOverlay(record: AudioConvertState): Markup {
  const format = record.audioConvertOutputFormat;
  const formats = renderOptionSection(
    "Output format",
    "Pick the file type you want. MP3 works on almost every device.",
    renderChoices(
      { toolId, action: "audio-convert-format", label: "Output format", look: "tile" },
      AUDIO_CONVERT_FORMATS.map((entry) => ({ label: entry.overlayLabel, value: entry.id, isMarked: entry.id === format })),
    ),
  );
  let controls: Markup;
  if (format === "mp3") {
    controls = html`${renderOptionSection(
      "Quality",
      "Recommended is the default balance. High Quality keeps more detail; Small File is easier to share.",
      renderChoices(
        { toolId, action: "audio-convert-quality", label: "Quality", look: "tile" },
        MP3_QUALITY_TIERS.map((label, tier) => ({ label, value: String(tier), isMarked: record.audioConvertMp3QualityTier === tier })),
      ),
    )}${renderOptionSection(
      "File size detail",
      "Auto picks a size from quality. You can also choose a fixed size.",
      renderChoices(
        { toolId, action: "audio-convert-size", label: "File size detail", look: "tile" },
        MP3_SIZE_CHOICES.map((choice) => ({ ...choice, isMarked: record.audioConvertMp3Bitrate === choice.value })),
      ),
    )}${renderOptionSection(
      "Voice or stereo",
      "Stereo keeps both channels. Voice-only is smaller.",
      renderChoices(
        { toolId, action: "audio-convert-channels", label: "Voice or stereo", look: "tile" },
        MP3_CHANNEL_CHOICES.map((choice) => ({ ...choice, isMarked: record.audioConvertMp3Channels === choice.value })),
      ),
    )}`;
  } else {
    controls = renderOptionSection(
      "Preset",
      "Pick the preset that best matches how you will use the converted files.",
      renderChoices(
        { toolId, action: "audio-convert-preset", label: "Preset", look: "card" },
        audioPresetsOfFormat(format).map((preset) => ({ label: preset.label, helper: preset.helper, value: preset.id, isMarked: preset.id === record.preset })),
      ),
    );
  }
  const current = html`<section class="app-current-settings"><h3 class="title is-6">Current selection</h3><p data-current-selection>${audioSelectionLine(record)}</p></section>`;
  return renderOverlayShell({
    title: "Custom preset",
    subtitle: "Choose output format and quality settings.",
    bodyHtml: html`${formats}${controls}${current}`,
    toolId,
    cancelAction: "audio-convert-cancel",
    doneAction: "audio-convert-done",
    backdropDismissAction: "audio-convert-cancel",
    frameClass: "app-media-overlay",
  });
}

export function renderAudioConvertOptions(record: AudioConvertState): Markup {
  const goals = renderGoalCards(
    toolId,
    "audio-convert-goal",
    AUDIO_CONVERT_GOALS.map((goal, index) => ({ title: goal.title, helper: goal.helper, isMarked: isAudioGoalMarked(record, index) })),
  );
  const custom =
    record.audioConvertActiveGoal === -1
      ? renderCustomCard(
          "Custom preset",
          ["A custom preset will be used with these settings:", audioSelectionLine(record)],
          renderOpenButton(toolId, "audio-convert-open", "Edit custom preset"),
        )
      : renderOpenButton(toolId, "audio-convert-open", "Create a custom preset");
  const overlay = record.audioConvertCustomOverlayOpen ? renderOverlay(record) : "";
  return html`${goals}${renderOrDivider()}<div class="app-custom-area">${custom}</div>${overlay}`;
}

export const audioConvertScreen: WizardSlots<AudioConvertState> = {
  options: { render: (record, step) => (step === "options" ? renderAudioConvertOptions(record) : undefined) },
};
