import { combineOrderFields, type CombineState } from "../../domain/combine-order";
import { defineTool } from "../../domain/tool-definition";
import { combineOrderSlots } from "../../ui/tools/combine-order";
import { pdfCombineProfile, pdfMergeWizard } from "./rules-wizard";
import { pdfMergeRun } from "./screen-run";
import { combineOrderActions } from "../../actions/combine-order-actions";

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
  slots: [combineOrderSlots(pdfCombineProfile), pdfMergeRun],
  actions: combineOrderActions(pdfCombineProfile),
  wizard: pdfMergeWizard,
  fields: combineOrderFields,
});
