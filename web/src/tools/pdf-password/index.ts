import type { ToolDefinition } from "../../domain/tool-definition";
import { pdfPasswordHooks } from "./screen";
import { pdfPasswordFields, pdfPasswordInitialRecord, pdfPasswordWizard } from "./rules-wizard";

export const pdfPasswordTool: ToolDefinition = {
  id: "pdf_password",
  hooks: pdfPasswordHooks,
  wizard: pdfPasswordWizard,
  fields: pdfPasswordFields,
  initialRecord: pdfPasswordInitialRecord,
};
