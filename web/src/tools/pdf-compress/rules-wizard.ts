// The compressor's wizard row and its fields of the record.
import { destinationStepLabel, stepLabels, type ToolWizardRow } from "../../domain/wizard-config";
import type { PdfCompressState } from "./rules-record";

export const pdfCompressWizard: ToolWizardRow = {
  steps: ["input", "options", "destination"],
  presetOptions: [
    { id: "low", label: "Smaller file", helper: "Smallest files for email and uploads." },
    { id: "medium", label: "Balanced", helper: "Good everyday balance of size and quality." },
    { id: "high", label: "Best quality", helper: "Keep more detail when size matters less." },
  ],
  usesDestinationOverlay: true,
  destinationPreferenceKey: "destination_pdf_compress",
  summaryPrimaryLabel: "Make files smaller",
  stepLabels: stepLabels(["Choose PDF files", "Select PDFs"], ["Quality", "Choose compression"], destinationStepLabel),
  stepHeadings: [
    { title: "Choose PDF files", helper: "Drop PDF files or folders here to get started." },
    {
      title: "Choose quality",
      helper: "Pick a balance of size and quality. Percentages are typical estimates, not guarantees.",
      infoHint:
        "The size percentages shown for each quality level are typical estimates. Your results may vary depending on the PDF.",
    },
  ],
  inputListNouns: ["Selected PDF", "Selected PDFs"],
};

export const pdfCompressInitialRecord = (): Partial<PdfCompressState> => ({ preset: "medium" });
