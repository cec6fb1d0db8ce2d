// The audio converter's wizard row and its fields of the record.
import { destinationStepLabel, dropZoneHint, stepLabels, type ToolWizardRow } from "../../domain/wizard-config";
import type { AudioConvertRecord, AudioConvertState } from "./rules-record";

export const audioConvertFields = (): AudioConvertRecord => ({
  audioConvertActiveGoal: 3,
  audioConvertOutputFormat: "mp3",
  audioConvertCustomOverlayOpen: false,
  audioConvertMp3QualityTier: 1,
  audioConvertMp3Bitrate: "auto",
  audioConvertMp3Channels: "stereo",
});

export const audioConvertInitialRecord = (): Partial<AudioConvertState> => ({ preset: "music_mp3" });

export const audioConvertWizard: ToolWizardRow = {
  steps: ["input", "options", "destination"],
  usesDestinationOverlay: true,
  destinationPreferenceKey: "destination_audio_convert",
  summaryPrimaryLabel: "Convert audio files",
  fieldHints: dropZoneHint("Drag audio files or folders here to get started"),
  stepLabels: stepLabels(["Choose files", "Select audio"], ["Convert settings", "Format & quality"], destinationStepLabel),
  stepHeadings: [
    { title: "Choose audio files", helper: "Pick audio, a video with sound, or a whole folder to get started." },
    { title: "Choose your goal", helper: "Pick what you want to do with your audio." },
  ],
  inputListNouns: ["Selected audio file", "Selected audio files"],
  destinationNames: { suffix: "-converted", newFolderName: "converted" },
  offersNewFolder: false,
  destinationOverlaySubtitle: "Choose where the converted audio files should be saved.",
};
