import { defineTool } from "../../domain/tool-definition";
import { pdfSplitScreen } from "./screen";
import { pdfSplitFields, pdfSplitWizard } from "./rules-wizard";
import { pdfSplitRun } from "./screen-run";
import { pdfSplitActions } from "./actions";

export const pdfSplitTool = defineTool({
  id: "pdf_split",
  catalogue: {
    subtitle: "Save pages as smaller files.",
    section: "pdf",
    icon: "split",
    dashboard: [
      { list: "documents", position: 3, title: "Split PDF pages", subtitle: "Extract specific pages", icon: "split" },
    ],
  },
  slots: [pdfSplitScreen, pdfSplitRun],
  actions: pdfSplitActions,
  wizard: pdfSplitWizard,
  fields: pdfSplitFields,
});
