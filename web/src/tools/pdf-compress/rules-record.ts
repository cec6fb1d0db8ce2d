// The tool's own fields of its records.
import type { ToolState } from "../../domain/wizard-state";

// A run that resumes after the combine step remembers what the first part did.
export interface PdfCompressRecord {
  compressResumeMergePending?: boolean;
  compressPriorFileNames?: string[];
  compressPriorBytesBefore?: number[];
  compressPriorBytesAfter?: number[];
  compressPriorFileNotes?: string[];
}

export type PdfCompressState = ToolState<PdfCompressRecord>;
