// The password tool's wizard row and its fields of the record.
import { destinationStepLabel, stepLabels, type ToolWizardRow } from "../../domain/wizard-config";
import { defaultPasswordDestination } from "./rules";
import type { PdfPasswordRecord, PdfPasswordState } from "./rules-record";

export const pdfPasswordFields = (): PdfPasswordRecord => ({
  password: "",
  passwordConfirm: "",
  passwordShowPassword: false,
  passwordMode: "protect",
  passwordDestination: {},
  passwordDestinationOverlayOpen: false,
});

export const pdfPasswordInitialRecord = (): Partial<PdfPasswordState> => ({ passwordDestination: { ...defaultPasswordDestination() } });

export const pdfPasswordWizard: ToolWizardRow = {
  steps: ["input", "options", "destination"],
  stepLabels: stepLabels(["Choose files", "Select files"], ["Lock or unlock", "Choose what to do"], destinationStepLabel),
  stepHeadings: [
    { title: "Choose PDF files", helper: "Pick one PDF file or a whole folder, or drag them into the area below." },
    { title: "Lock or unlock", helper: "Choose whether to add a password or remove one you know." },
  ],
  optionsHint: "Choose how to lock or unlock your PDFs.",
  inputListNouns: ["Selected PDF", "Selected PDFs"],
};
