// The video-from-audio tool's wizard row and its fields of the record: the order of the visuals
// and how long each is shown.
import { AUDIO_INPUT_EXTENSIONS, VIDEO_INPUT_EXTENSIONS, destinationStepLabel, dropZoneHint, stepLabels, type ToolWizardRow } from "../../domain/wizard-config";

export interface VideoFromAudioRecord {
  visualOrderPaths: string[];
  // Paths the user took out of the visual order; a sync never brings them back.
  visualOrderExcludedPaths: string[];
  // Visual entries already seen by the last sync; a later one may bring a removed path back.
  visualKnownEntryIds: string[];
  visualOrderMode: "folder" | "manual";
  visualAdvancedOpen: boolean;
  visualHasFolderInput: boolean;
  imageDurationSeconds: number;
  transition: string;
  transitionDurationSeconds: number;
  // The transition length field as typed, until Done or leaving the step reads it.
  transitionDurationDraft?: string;
  loopWarning?: string;
}

declare module "../../domain/wizard-state" {
  interface ToolWizardState extends VideoFromAudioRecord {}
}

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
  usesVisualsStep: true,
  usesDestinationOverlay: true,
  requiresMediaProbe: true,
  fileExtensions: [...AUDIO_INPUT_EXTENSIONS],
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
