import { defineTool } from "../../domain/tool-definition";
import { pdfSplitFields, pdfSplitWizard } from "./rules-wizard";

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
  panel: async () => (await import("./panel")).pdfSplitPanel,
  wizard: pdfSplitWizard,
  fields: pdfSplitFields,
});
