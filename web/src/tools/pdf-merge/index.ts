import { combineOrderFields } from "../../domain/combine-order";
import type { ToolDefinition } from "../../domain/tool-definition";
import { combineOrderHooks } from "../../ui/tools/combine-order";
import { pdfCombineProfile, pdfMergeWizard } from "./rules-wizard";
import { pdfMergeRun } from "./screen-run";

export const pdfMergeTool: ToolDefinition = {
  id: "pdf_merge",
  hooks: { ...combineOrderHooks(pdfCombineProfile), ...pdfMergeRun },
  wizard: pdfMergeWizard,
  fields: combineOrderFields,
};
