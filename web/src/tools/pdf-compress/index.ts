import type { ToolDefinition } from "../../domain/tool-definition";
import { pdfCompressHooks } from "../../ui/tools/pdf-compress";

export const pdfCompressTool: ToolDefinition = { id: "pdf_compress", hooks: pdfCompressHooks };
