import { combineOrderFields } from "../../domain/combine-order";
import type { ToolDefinition } from "../../domain/tool-definition";
import { combineOrderHooks } from "../../ui/tools/combine-order";
import { pdfCombineProfile, pdfMergeWizard } from "./rules-wizard";

export const pdfMergeTool: ToolDefinition = {
  id: "pdf_merge",
  hooks: combineOrderHooks(pdfCombineProfile),
  wizard: pdfMergeWizard,
  fields: combineOrderFields,
};
