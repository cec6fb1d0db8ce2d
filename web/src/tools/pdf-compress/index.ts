import type { ToolDefinition } from "../../domain/tool-definition";
import { pdfCompressHooks } from "./screen";

export const pdfCompressTool: ToolDefinition = { id: "pdf_compress", hooks: pdfCompressHooks };
