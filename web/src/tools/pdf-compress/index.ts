import type { ToolDefinition } from "../../domain/tool-definition";
import { pdfCompressHooks } from "./screen";
import { pdfCompressInitialRecord, pdfCompressWizard } from "./rules-wizard";

export const pdfCompressTool: ToolDefinition = {
  id: "pdf_compress",
  hooks: pdfCompressHooks,
  wizard: pdfCompressWizard,
  initialRecord: pdfCompressInitialRecord,
};
