// The quality presets of "Make PDFs Smaller" and the size estimate each card shows.
import { formatMegabytes } from "../../domain/format";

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
