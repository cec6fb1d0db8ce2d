// The run of "Combine PDFs": one new file, named so that it never replaces another.
import { DEFAULT_UNIQUE_SUBSTRING } from "../../domain/destination";
import { formatMegabytes } from "../../domain/format";
import type { CombineState } from "../../domain/combine-order";
import type { WizardHooks } from "../../domain/wizard-hooks";
import { done, openAction, page, plainStopPage, skippedList, skippedStat, startOver } from "../../ui/wizard/results-step";

export const pdfMergeRun: WizardHooks<CombineState> = {
  outputFileOptions: () => ({ conflict_mode: "add_timestamp", unique_substring: DEFAULT_UNIQUE_SUBSTRING }),
  runningHeading: { title: "Combining your files...", subtitle: "Please wait while we finish putting everything together." },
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
        lists: [{ heading: "Combined", rows: [...names] }, ...skippedList(result)],
        actions: [startOver("Combine more files"), ...openAction("Open combined PDF", result.output_path), done],
      },
    );
  },
};
