// The video editor's wizard row, its fields of the record and its destination gate.
import { templateOperations, templateRecords } from "../../domain/edit-sequence";
import { VIDEO_INPUT_EXTENSIONS, destinationStepLabel, dropZoneHint, stepLabels, type ToolWizardRow } from "../../domain/wizard-config";
import type { WizardSlots } from "../../domain/wizard-slots";
import { VIDEO_EDIT_BUILTIN_TEMPLATES, VIDEO_EDIT_FAVORITE_KINDS } from "./rules";
import type { VideoEditRecord, VideoEditState } from "./rules-record";

const firstTemplate = "builtin-tiktok";
const builtinTemplates = templateRecords(VIDEO_EDIT_BUILTIN_TEMPLATES);

export const videoEditFields = (): VideoEditRecord => ({
  videoEditOperations: [],
  videoEditUseCustomSequence: false,
  videoEditSequenceOverlayOpen: false,
  videoEditFavoriteKinds: [...VIDEO_EDIT_FAVORITE_KINDS],
  videoEditCatalogSearch: "",
  videoEditTemplates: [...builtinTemplates],
  videoEditResizeAdvanced: false,
  videoEditCropAdvanced: false,
});

export const videoEditInitialRecord = (): Partial<VideoEditState> => ({
  preset: firstTemplate,
  videoEditOperations: templateOperations(builtinTemplates, firstTemplate),
});

// Any destination will do: a blank suffix or folder falls back when the job is built.
export const videoEditSetUp: WizardSlots<VideoEditState> = {
  destination: { check: () => ({ ok: true }) },
};

export const videoEditWizard: ToolWizardRow = {
  steps: ["input", "options", "destination"],
  usesDestinationOverlay: true,
  destinationPreferenceKey: "destination_video_edit",
  summaryPrimaryLabel: "Edit video files",
  fieldHints: dropZoneHint("Drag video files or folders here to get started"),
  stepLabels: stepLabels(["Choose files", "Select files"], ["Edits", "Choose changes"], destinationStepLabel),
  stepHeadings: [
    { title: "Choose video files", helper: "Drop video files or folders here to get started." },
    { title: "Choose your edits", helper: "Start with a template or build a custom sequence of changes." },
  ],
  optionsHint: "Choose at least one edit before you continue.",
  inputListNouns: ["Selected video", "Selected videos"],
  refusedFilesTitle: "Some video files were not recognized, so we did not add them.",
  unsupportedFileAlert: { extensions: VIDEO_INPUT_EXTENSIONS, title: "This file type is not supported for video editing." },
  destinationNames: { suffix: "-edited", newFolderName: "edited" },
};
