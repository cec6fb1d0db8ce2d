// The quality presets of "Make PDFs Smaller" and the size estimate each card shows.
import type { RunResult } from "../../api/types";
import { formatMegabytes } from "../../domain/format";
import type { PdfCompressState } from "./rules-record";

export interface PdfCompressPreset {
  id: "low" | "medium" | "high";
  title: string;
  // The typical share by which a file shrinks, in percent; a guide, never a promise.
  estimatePercent: number;
  badge?: string;
}

export const PDF_COMPRESS_PRESETS: readonly PdfCompressPreset[] = [
  { id: "low", title: "Smaller file", estimatePercent: 65, badge: "Recommended" },
  { id: "medium", title: "Balanced", estimatePercent: 45 },
  { id: "high", title: "Best quality", estimatePercent: 20 },
];

export const estimateText = (preset: PdfCompressPreset) => `~${preset.estimatePercent}%`;

// Before and after for the input total; the plain line while the total is unknown or 0.
export function compressCardSubtitle(totalInputBytes: number | undefined, estimatePercent: number): string {
  const total = totalInputBytes ?? 0;
  if (!(total > 0)) {
    return "smaller (estimate)";
  }
  const after = Math.round(total * (1 - estimatePercent / 100));
  return `Before: ${formatMegabytes(total)}  After: ${formatMegabytes(after)}`;
}

// A resume carries the stopped run's figures, so the next result covers every earlier run.
export function compressResumeRecord(next: PdfCompressState, stopped: PdfCompressState): PdfCompressState {
  return {
    ...next,
    compressResumeMergePending: true,
    compressPriorFileNames: [...(stopped.result?.file_names ?? [])],
    compressPriorBytesBefore: [...(stopped.result?.file_bytes_before ?? [])],
    compressPriorBytesAfter: [...(stopped.result?.file_bytes_after ?? [])],
    compressPriorFileNotes: [...(stopped.result?.file_notes ?? [])],
  };
}

// A resumed compression's result over all its files.
export function mergeCompressRunResult(record: PdfCompressState, result: RunResult): RunResult {
  const names = [...(record.compressPriorFileNames ?? []), ...(result.file_names ?? [])];
  const before = [...(record.compressPriorBytesBefore ?? []), ...(result.file_bytes_before ?? [])];
  const after = [...(record.compressPriorBytesAfter ?? []), ...(result.file_bytes_after ?? [])];
  const sum = (values: number[]) => values.reduce((total, value) => total + value, 0);
  // Notes line up with names: a part without notes gives each of its files none.
  const notesOf = (notes: string[] | undefined, count: number) => Array.from({ length: count }, (_, index) => notes?.[index] ?? "");
  const priorCount = record.compressPriorFileNames?.length ?? 0;
  const notes = [...notesOf(record.compressPriorFileNotes, priorCount), ...notesOf(result.file_notes, result.file_names?.length ?? 0)];
  return {
    ...result,
    file_names: names,
    file_notes: notes.some((note) => note !== "") ? notes : [],
    file_bytes_before: before,
    file_bytes_after: after,
    bytes_before: sum(before),
    bytes_after: sum(after),
    output_count: names.length,
    ...(result.files_discovered === undefined ? {} : { files_discovered: result.files_discovered + (record.compressPriorFileNames?.length ?? 0) }),
  };
}
