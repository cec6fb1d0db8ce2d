// The audio editor's wizard row and its fields of the record.
import { templateOperations, templateRecords } from "../../domain/edit-sequence";
import { destinationStepLabel, dropZoneHint, stepLabels, type ToolWizardRow } from "../../domain/wizard-config";
import { AUDIO_EDIT_BUILTIN_TEMPLATES } from "./rules";
import type { AudioEditRecord, AudioEditState } from "./rules-record";

const firstTemplate = "builtin-cleanup";
const builtinTemplates = templateRecords(AUDIO_EDIT_BUILTIN_TEMPLATES);

export const audioEditFields = (): AudioEditRecord => ({
  audioEditOperations: [],
  audioEditUseCustomSequence: false,
  audioEditSequenceOverlayOpen: false,
  audioEditFavoriteKinds: ["trim", "normalize", "remove_silence"],
  audioEditCatalogSearch: "",
  audioEditTemplates: [...builtinTemplates],
});

export const audioEditInitialRecord = (): Partial<AudioEditState> => ({
  preset: firstTemplate,
  audioEditOperations: templateOperations(builtinTemplates, firstTemplate),
});

export const audioEditWizard: ToolWizardRow = {
  steps: ["input", "options", "destination"],
  usesDestinationOverlay: true,
  destinationPreferenceKey: "destination_audio_edit",
  summaryPrimaryLabel: "Edit audio files",
  fieldHints: dropZoneHint("Drag audio files or folders here to get started"),
  stepLabels: stepLabels(["Choose files", "Select files"], ["Edits", "Choose changes"], destinationStepLabel),
  stepHeadings: [
    { title: "Choose audio files", helper: "Pick one audio file or a whole folder, or drag them into the area below." },
    { title: "Choose your edits", helper: "Start with a template or build a custom sequence of changes." },
  ],
  optionsHint: "Choose at least one edit before you continue.",
  inputListNouns: ["Selected audio file", "Selected audio files"],
  destinationNames: { suffix: "-edited", newFolderName: "edited" },
};
