import type { ToolDefinition } from "../../domain/tool-definition";
import { pdfSplitHooks } from "./screen";
import { pdfSplitRun } from "./screen-run";

export const pdfSplitTool: ToolDefinition = { id: "pdf_split", hooks: { ...pdfSplitHooks, ...pdfSplitRun } };
