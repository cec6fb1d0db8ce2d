// The video-from-audio tool's wizard row and its fields of the record: the order of the visuals
// and how long each is shown.
import { VIDEO_INPUT_EXTENSIONS, destinationStepLabel, dropZoneHint, stepLabels, type ToolWizardRow } from "../../domain/wizard-config";
import type { VideoFromAudioRecord } from "./rules-record";

export const videoFromAudioFields = (): VideoFromAudioRecord => ({
  visualOrderPaths: [],
  visualOrderExcludedPaths: [],
  visualKnownEntryIds: [],
  visualOrderMode: "folder",
  visualAdvancedOpen: false,
  visualHasFolderInput: false,
  imageDurationSeconds: 20,
  transition: "none",
  transitionDurationSeconds: 0.5,
});

export const videoFromAudioWizard: ToolWizardRow = {
  steps: ["input", "visuals", "destination"],
  usesDestinationOverlay: true,
  destinationPreferenceKey: "destination_video_from_audio",
  summaryPrimaryLabel: "Create videos",
  fieldHints: dropZoneHint("Drag audio files or folders here"),
  stepLabels: stepLabels(["Choose audio", "Select audio"], ["Choose visuals", "Images & videos"], destinationStepLabel),
  stepHeadings: [
    { title: "Choose audio", helper: "Select the song, voiceover, or audio files that should drive the video length." },
    { title: "Choose images or videos", helper: "Add images, videos, or a folder of visuals to match to the audio." },
  ],
  inputListNouns: ["Selected audio file", "Selected audio files"],
  unsupportedFileAlert: {
    extensions: VIDEO_INPUT_EXTENSIONS,
    title: "This file type is not supported. Choose audio, images, or videos.",
  },
  firstUseDestination: { mode: "output_directory", suffix: "-from-audio", outputDirectory: "", newFolderName: "videos" },
  offersNewFolder: false,
  destinationOverlaySubtitle: "Choose where the converted video files should be saved.",
};
