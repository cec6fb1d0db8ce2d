// The video converter's wizard row and its fields of the record.
import { VIDEO_INPUT_EXTENSIONS, destinationStepLabel, dropZoneHint, stepLabels, type ToolWizardRow } from "../../domain/wizard-config";
import type { VideoConvertRecord, VideoConvertState } from "./rules-record";

export const videoConvertFields = (): VideoConvertRecord => ({
  videoConvertActiveGoal: 0,
  videoConvertOutputFormat: "mp4",
  videoConvertAdvancedOpen: false,
  videoConvertQualityTier: 1,
  videoConvertResolution: "original",
  videoConvertFps: "original",
});

export const videoConvertInitialRecord = (): Partial<VideoConvertState> => ({ preset: "mp4_balanced" });

export const videoConvertWizard: ToolWizardRow = {
  steps: ["input", "options", "destination"],
  usesDestinationOverlay: true,
  destinationPreferenceKey: "destination_video",
  summaryPrimaryLabel: "Convert video files",
  fieldHints: dropZoneHint("Drag video files or folders here to get started"),
  stepLabels: stepLabels(["Choose files", "Select videos"], ["Convert settings", "Format & quality"], destinationStepLabel),
  stepHeadings: [
    { title: "Choose files", helper: "Drop video files or folders here to get started." },
    { title: "Choose your goal", helper: "Pick what you want to do with your video." },
  ],
  inputListNouns: ["Selected video", "Selected videos"],
  refusedFilesTitle: "Some video files were not recognized, so we did not add them.",
  unsupportedFileAlert: { extensions: VIDEO_INPUT_EXTENSIONS, title: "This file type is not supported for video." },
  destinationNames: { suffix: "-converted", newFolderName: "converted" },
  offersNewFolder: false,
  destinationOverlaySubtitle: "Choose where the converted video files should be saved.",
};
