// Edit Video Files: the options step and its sequence overlay with the per-kind controls.
import { videoEditOptionsCheck, videoEditRules } from "./rules";
import type { WizardSlots } from "../../domain/wizard-slots";
import type { Markup } from "../../markup";
import { renderEditOptions, type SequenceView } from "../../ui/tools/edit-sequence";
import { renderVideoEditControls } from "./screen-controls";
import type { VideoEditState } from "./rules-record";

export const videoEditView: SequenceView = {
  rules: videoEditRules,
  searchPlaceholder: "Search edits…",
  renderSettings: renderVideoEditControls,
};

export function renderVideoEditOptions(record: VideoEditState): Markup {
  return renderEditOptions(videoEditView, record);
}

export const videoEditScreen: WizardSlots<VideoEditState> = {
  options: {
    render: (record, step) => (step === "options" ? renderVideoEditOptions(record) : undefined),
    check: videoEditOptionsCheck,
  },
};
