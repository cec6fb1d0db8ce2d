// The run of "Split PDFs": the split mode and its fields as the job's keys, its heading and pages.
import type { WizardSlots } from "../../domain/wizard-slots";
import { dash, done, openAction, openPath, page, plainStopPage, skippedStat, startOver } from "../../ui/wizard/results-step";
import { fileLabels, itemsPresentation } from "../../ui/wizard/running-step";
import type { PdfSplitState } from "./rules-record";

const flag = (value: boolean) => (value ? "true" : "false");

export const pdfSplitRun: WizardSlots<PdfSplitState> = {
  options: {
    requestOptions: (record, _request, frame) => ({
      ...frame,
      split_mode: record.splitMode,
      specific_pages: record.splitPagesSpec,
      pages_per_chunk: String(Math.max(2, Math.floor(record.splitPagesPerChunk) || 2)),
      extract_images: flag(record.splitExtractImages),
      image_name_mode: record.splitImageNameMode,
    }),
  },
  running: {
    worksThroughFiles: true,
    heading: { title: "Splitting your PDF...", subtitle: "Please wait while we finish splitting." },
    // The core counts steps (a page or group written, a whole PDF split, its pictures saved),
    // not files: the card names them so.
    presentation: (context) =>
      itemsPresentation(context, (context.totalFiles ?? 0) > 1, { ...fileLabels, batch: "Step", completed: "Steps done", remaining: "Steps left" }),
  },
  results: {
    stoppedPage: () => plainStopPage("Stopped", "You stopped before the split finished. Any completed pages were saved.", "Split more files"),
    successPage: (result) => {
      const names = result.file_names ?? [];
      const skipped = result.skipped_file_names ?? [];
      const pages = Math.max(0, result.output_count);
      const path = openPath(result);
      return page(
        "success",
        "All done!",
        `${pages === 1 ? "Your PDF is now split into 1 separate file." : `Your PDFs are now split into ${pages} separate files.`}${skipped.length > 0 ? " Some files could not be split and were skipped." : ""}`,
        {
          lines: path ? [path] : [],
          stats: [{ label: "Pages written", value: String(pages) }, { label: "PDFs split", value: dash(names.length) }, skippedStat(skipped)],
          actions: [startOver("Split more files"), ...openAction("Open output folder", path), done],
        },
      );
    },
  },
};
