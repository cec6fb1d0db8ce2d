// The splitter's wizard row and its fields of the record.
import { destinationStepLabel, stepLabels, type ToolWizardRow } from "../../domain/wizard-config";
import type { PdfSplitRecord } from "./rules-record";

export const pdfSplitFields = (): PdfSplitRecord => ({
  splitMode: "all_pages",
  splitPagesSpec: "",
  splitPagesPerChunk: 2,
  splitExtractImages: false,
  splitImageNameMode: "original_filename_suffix",
  splitExtraOptionsOpen: false,
});

export const pdfSplitWizard: ToolWizardRow = {
  steps: ["input", "options", "destination"],
  usesDestinationOverlay: true,
  destinationPreferenceKey: "destination_pdf_split",
  summaryPrimaryLabel: "Split pages",
  stepLabels: stepLabels(["Choose PDF files", "Select PDFs"], ["Split options", "How to split & extras"], destinationStepLabel),
  stepHeadings: [
    { title: "Choose PDF files", helper: "Drop PDF files or folders here to get started." },
    { title: "How to split", helper: "Choose how pages should be divided into separate files." },
  ],
  optionsHint: "Choose how to split your PDFs.",
  inputListNouns: ["Selected PDF", "Selected PDFs"],
  firstUseDestination: { mode: "output_directory", suffix: "-split", outputDirectory: "", newFolderName: "split" },
};
