// The split modes of "Split PDFs", reading the page list and the pages per file, and whether
// the options step may go on.

export type PdfSplitMode = "all_pages" | "specific_pages" | "every_n_pages";
export type PdfSplitImageNameMode = "original_filename_suffix" | "simple_number";

export const PDF_SPLIT_MODE_OPTIONS: ReadonlyArray<{ id: PdfSplitMode; label: string; helper: string; icon: string }> = [
  { id: "all_pages", label: "Split all pages", helper: "One file per page.", icon: "split-all-pages" },
  { id: "specific_pages", label: "Extract specific pages", helper: "Pick pages to extract.", icon: "split-page-list" },
  { id: "every_n_pages", label: "Split every N pages", helper: "Group pages into chunks.", icon: "split-page-groups" },
];

export const PDF_SPLIT_IMAGE_NAME_OPTIONS: ReadonlyArray<{ id: PdfSplitImageNameMode; label: string; helper: string }> = [
  { id: "original_filename_suffix", label: "Keep PDF names", helper: "PDF name plus a number." },
  { id: "simple_number", label: "Simple numbers", helper: "Numbered 1, 2, 3 in one folder." },
];

export const emptyPagesMessage = "Enter at least one page number, for example 1, 3-5, 8.";

export interface PageRange {
  start: number;
  end: number;
}

export type PagesSpecReading = { ok: true; ranges: PageRange[] } | { ok: false; message: string };

// The whole number of the text's leading digits; undefined without one.
function leadingNumber(text: string): number | undefined {
  const digits = /^\d+/.exec(text.trim());
  return digits ? Number(digits[0]) : undefined;
}

// Each part kept as a start and end pair, never expanded into pages: a range of billions of
// pages reads as fast as a single page.
export function parsePagesSpec(text: string): PagesSpecReading {
  const trimmed = text.trim();
  if (trimmed === "") {
    return { ok: false, message: emptyPagesMessage };
  }
  const ranges: PageRange[] = [];
  for (const raw of trimmed.split(",")) {
    const part = raw.trim();
    if (part === "") {
      continue;
    }
    if (part.includes("-")) {
      const [first, second] = part.split("-");
      const start = leadingNumber(first);
      const end = leadingNumber(second);
      if (start === undefined || end === undefined || start < 1 || end < 1) {
        return { ok: false, message: `Could not read page range from '${part}'. Try something like 3-5.` };
      }
      if (end < start) {
        return { ok: false, message: `Page range '${part}' is backwards. Put the smaller page first.` };
      }
      ranges.push({ start, end });
      continue;
    }
    const page = leadingNumber(part);
    if (page === undefined || page < 1) {
      return { ok: false, message: `Could not read page number from '${part}'. Use whole numbers like 1 or 3-5.` };
    }
    ranges.push({ start: page, end: page });
  }
  return ranges.length === 0 ? { ok: false, message: emptyPagesMessage } : { ok: true, ranges };
}

// "Pages per file" as typed: a whole number, 2 when unreadable or 0, never below 2.
export function readPagesPerChunk(text: string): number {
  const value = leadingNumber(text);
  return value === undefined || value === 0 ? 2 : Math.max(2, value);
}

export interface SplitFields {
  splitMode: string;
  splitPagesSpec: string;
  splitPagesPerChunk: number;
}

// The options step's message; empty when it may go on.
export function splitOptionsMessage(fields: SplitFields): string {
  if (fields.splitMode === "specific_pages") {
    const reading = parsePagesSpec(fields.splitPagesSpec);
    return reading.ok ? "" : reading.message;
  }
  if (fields.splitMode === "every_n_pages" && !(fields.splitPagesPerChunk >= 2)) {
    return "Choose at least 2 pages per group.";
  }
  return "";
}
