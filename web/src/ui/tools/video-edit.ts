// Edit Video Files: the options step and its sequence overlay with the per-kind controls.
import { videoEditRules } from "../../domain/video-edit";
import type { ToolWizardState } from "../../domain/wizard-state";
import type { Markup } from "../widgets/markup";
import { renderEditOptions, type SequenceView } from "./edit-sequence";
import { renderVideoEditControls } from "./video-edit-controls";

export const videoEditView: SequenceView = {
  rules: videoEditRules,
  searchPlaceholder: "Search edits…",
  renderSettings: renderVideoEditControls,
};

export function renderVideoEditOptions(record: ToolWizardState): Markup {
  return renderEditOptions(videoEditView, record);
}
