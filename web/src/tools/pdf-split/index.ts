import { defineTool } from "../../domain/tool-definition";
import { pdfSplitScreen } from "./screen";
import { pdfSplitFields, pdfSplitWizard } from "./rules-wizard";
import { pdfSplitRun } from "./screen-run";
import { pdfSplitActions } from "./actions";

export const pdfSplitTool = defineTool({
  id: "pdf_split",
  catalogue: {
    title: "Split PDFs",
    subtitle: "Save pages as smaller files.",
    section: "pdf",
    sourcePanel: "PDF_SPLIT",
    icon: "split",
    activityKind: "PdfSplit",
    dashboard: [
      { list: "documents", position: 3, title: "Split PDF pages", subtitle: "Extract specific pages", icon: "split" },
    ],
  },
  slots: [pdfSplitScreen, pdfSplitRun],
  actions: pdfSplitActions,
  wizard: pdfSplitWizard,
  fields: pdfSplitFields,
});
