import { combineOrderFields, type CombineState } from "../../domain/combine-order";
import { defineTool } from "../../domain/tool-definition";
import { pdfMergeWizard } from "./rules-wizard";

export const pdfMergeTool = defineTool<CombineState>({
  id: "pdf_merge",
  catalogue: {
    subtitle: "Join PDFs and images into one file.",
    section: "pdf",
    icon: "git-merge",
    dashboard: [
      { list: "documents", position: 2, title: "Combine PDFs", subtitle: "Merge multiple files", icon: "git-merge" },
    ],
  },
  panel: async () => (await import("./panel")).pdfMergePanel,
  wizard: pdfMergeWizard,
  fields: combineOrderFields,
});
