// Edit Video Files: the options step and its sequence overlay with the per-kind controls.
import { videoEditRules } from "./rules";
import type { ToolWizardState } from "../../domain/wizard-state";
import type { Markup } from "../../ui/widgets/markup";
import { renderEditOptions, type SequenceView } from "../../ui/tools/edit-sequence";
import { renderVideoEditControls } from "./screen-controls";

export const videoEditView: SequenceView = {
  rules: videoEditRules,
  searchPlaceholder: "Search edits…",
  renderSettings: renderVideoEditControls,
};

export function renderVideoEditOptions(record: ToolWizardState): Markup {
  return renderEditOptions(videoEditView, record);
}
