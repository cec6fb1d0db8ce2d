// The PDF combiner's profile of the shared combine order and its wizard row.
import type { CombineProfile } from "../../domain/combine-order";
import { destinationStepLabel, dropZoneHint, stepLabels, type ToolWizardRow } from "../../domain/wizard-config";

export const pdfCombineProfile: CombineProfile = {
  toolId: "pdf_merge",
  extension: ".pdf",
  preferenceKey: "destination_pdf_merge",
  texts: {
    countLabel: ["file ready to combine", "files ready to combine"],
    orderHelper: 'Click "Rearrange PDFs" to change the order or remove files.',
    rearrangeButton: "Rearrange PDFs",
    rearrangeTitle: "Rearrange PDFs",
    rearrangeSubtitle: "Change the file order, select items to move or remove, or drag rows to reorder.",
    destinationSubtitle: "Choose a name for the combined PDF and where it should be saved.",
    folderPlaceholder: "Choose where the combined PDF should go",
    destinationHint: "Choose a file name and folder for the combined PDF.",
    orderGate: "Add more supported files to combine (you need at least two).",
    tooFewFiles: "Add at least two files to combine.",
    noOutputPath: "Choose where the combined PDF should be saved.",
    noFolder: "Choose a folder for the combined PDF.",
  },
};

export const pdfMergeWizard: ToolWizardRow = {
  steps: ["input", "order", "destination"],
  requiresOutputFile: true,
  summaryPrimaryLabel: "Combine files",
  fieldHints: dropZoneHint("Drag PDF files, supported images, or folders here to get started"),
  stepLabels: stepLabels(["Choose files", "Select files"], ["Order", "Arrange files"], destinationStepLabel),
  stepHeadings: [
    {
      title: "Choose files",
      helper: [
        "Pick PDF files, supported images, or whole folders, then drag them into the area below.",
        "Supported image types: JPG, PNG, WEBP, and TIFF.",
      ],
    },
    { title: "Arrange files", helper: "Drag files into the order you want them combined." },
  ],
  tooFewInputsHint: "Add at least two PDF files, supported images, or folders to continue.",
  destinationHint: pdfCombineProfile.texts.destinationHint,
  inputListNouns: ["Selected files", "Selected files"],
};
