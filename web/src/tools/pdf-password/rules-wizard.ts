// The password tool's wizard row and its fields of the record.
import { destinationStepLabel, stepLabels, type ToolWizardRow } from "../../domain/wizard-config";
import type { ScreenRecord, ToolWizardState } from "../../domain/wizard-state";
import { defaultPasswordDestination, type PdfPasswordMode } from "./rules";

export interface PdfPasswordRecord {
  password: string;
  passwordConfirm: string;
  passwordShowPassword: boolean;
  passwordMode: PdfPasswordMode;
  passwordDestination: ScreenRecord;
  passwordDestinationOverlayOpen: boolean;
  passwordDefaultSaveFolder?: string;
}

declare module "../../domain/wizard-state" {
  interface ToolWizardState extends PdfPasswordRecord {}
}

export const pdfPasswordFields = (): PdfPasswordRecord => ({
  password: "",
  passwordConfirm: "",
  passwordShowPassword: false,
  passwordMode: "protect",
  passwordDestination: {},
  passwordDestinationOverlayOpen: false,
});

export const pdfPasswordInitialRecord = (): Partial<ToolWizardState> => ({ passwordDestination: { ...defaultPasswordDestination() } });

export const pdfPasswordWizard: ToolWizardRow = {
  showPasswordInput: true,
  showPasswordMode: true,
  usesPasswordDestination: true,
  fileExtensions: ["pdf"],
  passwordDestinationPreferenceKey: "destination_pdf_password",
  stepLabels: stepLabels(["Choose files", "Select files"], ["Lock or unlock", "Choose what to do"], destinationStepLabel),
  stepHeadings: [
    { title: "Choose PDF files", helper: "Pick one PDF file or a whole folder, or drag them into the area below." },
    { title: "Lock or unlock", helper: "Choose whether to add a password or remove one you know." },
  ],
  optionsHint: "Choose how to lock or unlock your PDFs.",
  inputListNouns: ["Selected PDF", "Selected PDFs"],
};
