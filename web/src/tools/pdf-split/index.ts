import type { ToolDefinition } from "../../domain/tool-definition";
import { pdfSplitHooks } from "./screen";

export const pdfSplitTool: ToolDefinition = { id: "pdf_split", hooks: pdfSplitHooks };
