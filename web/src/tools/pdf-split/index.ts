import type { ToolDefinition } from "../../domain/tool-definition";
import { pdfSplitHooks } from "./screen";
import { pdfSplitFields, pdfSplitWizard } from "./rules-wizard";
import { pdfSplitRun } from "./screen-run";

export const pdfSplitTool: ToolDefinition = {
  id: "pdf_split",
  hooks: { ...pdfSplitHooks, ...pdfSplitRun },
  wizard: pdfSplitWizard,
  fields: pdfSplitFields,
};
