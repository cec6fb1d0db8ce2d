import type { ToolDefinition } from "../../domain/tool-definition";
import { pdfSplitHooks } from "../../ui/tools/pdf-split";

export const pdfSplitTool: ToolDefinition = { id: "pdf_split", hooks: pdfSplitHooks };
