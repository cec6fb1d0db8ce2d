import type { ToolDefinition } from "../../domain/tool-definition";
import { pdfPasswordHooks } from "../../ui/tools/pdf-password";

export const pdfPasswordTool: ToolDefinition = { id: "pdf_password", hooks: pdfPasswordHooks };
