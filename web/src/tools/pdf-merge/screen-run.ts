// The run of "Combine PDFs": one new file, named so that it never replaces another.
import { formatMegabytes } from "../../domain/format";
import type { CombineState } from "../../domain/combine-order";
import type { WizardSlots } from "../../domain/wizard-slots";
import type { RunningContext, RunningPresentation } from "../../domain/run-pages";
import { done, openAction, page, plainStopPage, skippedList, skippedStat, startOver } from "../../ui/wizard/results-step";
import { fileLabels, itemsPresentation } from "../../ui/wizard/running-step";

// The core counts each input and then one step that joins them all: the card counts the
// files alone, and while they are joined it says so instead of waiting for a next file.
export function pdfMergeRunningPresentation(context: RunningContext): RunningPresentation {
  const files = Math.max(0, (context.totalFiles ?? 0) - 1);
  const finished = context.completedFiles ?? 0;
  const joining = files > 0 && finished >= files;
  const counted = { ...context, totalFiles: files, completedFiles: Math.min(finished, files) };
  const labels = joining ? { ...fileLabels, placeholder: "Putting all your files into one PDF..." } : fileLabels;
  return itemsPresentation(counted, files > 1, labels);
}

// A combined file's line, with what it could not bring along where it says so.
const combinedRow = (name: string, note: string | undefined) => (note ? `${name} — ${note}` : name);

export const pdfMergeRun: WizardSlots<CombineState> = {
  running: {
    heading: { title: "Combining your files...", subtitle: "Please wait while we finish putting everything together." },
    presentation: pdfMergeRunningPresentation,
  },
  results: {
    stoppedPage: () => plainStopPage("Stopped", "You stopped before the new PDF was finished. Nothing new was saved.", "Combine more files"),
    successPage: (result) => {
      const names = result.file_names ?? [];
      const skipped = result.skipped_file_names ?? [];
      const items = Math.max(result.output_count, names.length, 1);
      return page(
        "success",
        "All done!",
        `${items === 1 ? "Your files are now one combined PDF." : `Your ${items} items are now one combined PDF.`}${skipped.length > 0 ? " Some files could not be combined and were skipped." : ""}`,
        {
          lines: result.output_path ? [result.output_path] : [],
          stats: [{ label: "Items combined", value: String(items) }, skippedStat(skipped), { label: "New file size", value: formatMegabytes(result.bytes_after) }],
          lists: [{ heading: "Combined", rows: names.map((name, index) => combinedRow(name, result.file_notes?.[index])) }, ...skippedList(result)],
          actions: [startOver("Combine more files"), ...openAction("Open combined PDF", result.output_path), done],
        },
      );
    },
  },
};
