// The tool's own fields of its records.
import type { ToolState } from "../../domain/wizard-state";

export interface PdfSplitRecord {
  splitMode: string;
  splitPagesSpec: string;
  splitPagesPerChunk: number;
  splitExtractImages: boolean;
  splitImageNameMode: string;
  splitExtraOptionsOpen: boolean;
}

export type PdfSplitState = ToolState<PdfSplitRecord>;
