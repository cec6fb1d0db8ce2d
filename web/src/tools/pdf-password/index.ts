import type { ToolDefinition } from "../../domain/tool-definition";
import { pdfPasswordHooks } from "./screen";
import { pdfPasswordFields, pdfPasswordInitialRecord, pdfPasswordWizard } from "./rules-wizard";
import { pdfPasswordRun } from "./screen-run";

export const pdfPasswordTool: ToolDefinition = {
  id: "pdf_password",
  hooks: { ...pdfPasswordHooks, ...pdfPasswordRun },
  wizard: pdfPasswordWizard,
  fields: pdfPasswordFields,
  initialRecord: pdfPasswordInitialRecord,
};
