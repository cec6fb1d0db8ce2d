import type { ToolDefinition } from "../../domain/tool-definition";
import { pdfPasswordHooks } from "./screen";

export const pdfPasswordTool: ToolDefinition = { id: "pdf_password", hooks: pdfPasswordHooks };
