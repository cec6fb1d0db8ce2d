// The video combiner's wizard row and its fields of the record.
import { VIDEO_INPUT_EXTENSIONS, destinationStepLabel, dropZoneHint, stepLabels, type ToolWizardRow } from "../../domain/wizard-config";
import { videoCombineProfile } from "./rules";
import type { VideoMergeRecord } from "./rules-record";

export const videoMergeFields = (): VideoMergeRecord => ({
  mergeTransitionMode: "same",
  mergeUniformTransition: "none",
  mergeUniformDuration: 1,
  mergeGapTransitions: [],
  mergeGapDurations: [],
});

export const videoMergeWizard: ToolWizardRow = {
  steps: ["input", "order", "destination"],
  requiresOutputFile: true,
  summaryPrimaryLabel: "Combine videos",
  fieldHints: dropZoneHint("Drag video files or folders here to get started"),
  stepLabels: stepLabels(["Choose files", "Select videos"], ["Arrange", "Review order"], destinationStepLabel),
  stepHeadings: [
    { title: "Choose video files", helper: "Pick at least two video files or folders, then drag them into the area below." },
    {
      title: "Videos to be merged",
      helper: "Review the clip order below. Open Rearrange videos to reorder clips or set transitions.",
    },
  ],
  tooFewInputsHint: "Add at least two video files or folders to continue.",
  destinationHint: videoCombineProfile.texts.destinationHint,
  inputListNouns: ["Selected video", "Selected videos"],
  refusedFilesTitle: "Some video files were not recognized, so we did not add them.",
  unsupportedFileAlert: { extensions: VIDEO_INPUT_EXTENSIONS, title: "This file type is not supported for video." },
};
