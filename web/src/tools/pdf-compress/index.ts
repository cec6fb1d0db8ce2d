import type { ToolDefinition } from "../../domain/tool-definition";
import { pdfCompressHooks } from "./screen";
import { pdfCompressInitialRecord, pdfCompressWizard } from "./rules-wizard";
import { pdfCompressRun } from "./screen-run";

export const pdfCompressTool: ToolDefinition = {
  id: "pdf_compress",
  hooks: { ...pdfCompressHooks, ...pdfCompressRun },
  wizard: pdfCompressWizard,
  initialRecord: pdfCompressInitialRecord,
};
