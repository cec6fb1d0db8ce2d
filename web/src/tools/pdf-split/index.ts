import type { ToolDefinition } from "../../domain/tool-definition";
import { pdfSplitHooks } from "./screen";
import { pdfSplitFields, pdfSplitWizard } from "./rules-wizard";

export const pdfSplitTool: ToolDefinition = {
  id: "pdf_split",
  hooks: pdfSplitHooks,
  wizard: pdfSplitWizard,
  fields: pdfSplitFields,
};
