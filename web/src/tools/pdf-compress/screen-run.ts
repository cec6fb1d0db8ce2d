// The run of "Make PDFs Smaller": resuming with the files left, and its results pages with the
// size of every file before and after.
import type { RunResult } from "../../api/types";
import { formatSavedAmount } from "../../domain/format";
import type { ToolInputEntry } from "../../domain/tool-input";
import type { WizardSlots } from "../../domain/wizard-slots";
import {
  compressionRow,
  done,
  folderOf,
  openAction,
  page,
  resumeCard,
  savedPercent,
  skippedList,
  skippedStat,
  skipNote,
  startOver,
} from "../../ui/wizard/results-step";
import { compressResumeRecord, mergeCompressRunResult } from "./rules";
import type { PdfCompressState } from "./rules-record";

const filesCount = (count: number) => (count === 1 ? "1 file" : `${count} files`);

// One row per finished file, with what it kept at the cost of size where it says so.
function compressionRows(result: RunResult): string[] {
  const names = result.file_names ?? [];
  const notes = result.file_notes ?? [];
  return names.map((name, index) => {
    const row = compressionRow(name, result.file_bytes_before?.[index] ?? 0, result.file_bytes_after?.[index] ?? 0);
    return notes[index] ? `${row} — ${notes[index]}` : row;
  });
}

function inputsFolder(entries: readonly ToolInputEntry[]): string | undefined {
  const ready = entries.filter((entry) => entry.status === "ready");
  const folder = ready.find((entry) => entry.kind === "folder");
  if (folder) {
    return folder.path;
  }
  const file = ready.find((entry) => entry.kind === "file");
  return file ? folderOf(file.path) : undefined;
}

export const pdfCompressRun: WizardSlots<PdfCompressState> = {
  inputs: {
    showsByteTotal: true,
  },
  running: {
    worksThroughFiles: true,
    heading: { title: "Compressing your files...", subtitle: "Please wait while we process your PDFs." },
    resumes: "files",
    resumeRecord: compressResumeRecord,
    forgetRun: (record) => ({
      ...record,
      compressResumeMergePending: false,
      compressPriorFileNames: undefined,
      compressPriorBytesBefore: undefined,
      compressPriorBytesAfter: undefined,
      compressPriorFileNotes: undefined,
    }),
    resumedResult: (record, result) => (record.compressResumeMergePending ? mergeCompressRunResult(record, result) : result),
  },
  results: {
    failureTexts: { subtitle: "Check the note below, adjust your files or save location, then try again.", again: "Compress more files", lists: skippedList },
    stoppedPage: (result) => {
      const count = result.output_count;
      const total = result.files_discovered ?? Math.max(count, 1);
      const pending = (result.pending_input_names ?? []).length;
      const subtitle =
        total <= 1
          ? count === 0
            ? "You stopped the compression before the file was processed."
            : "You stopped the compression. The file was completed."
          : `You stopped the compression. ${count} of ${total} files were completed.`;
      const saved = formatSavedAmount(Math.max(0, result.bytes_before - result.bytes_after));
      return page("stopped", "Process cancelled", subtitle, {
        stats: [
          { label: "Completed", value: filesCount(count) },
          { label: "Not processed", value: filesCount(pending) },
          { label: "Saved so far", value: `${saved.value} ${saved.unit}` },
        ],
        card: resumeCard(pending === 1 ? "You have 1 file that was not processed." : `You have ${pending} files that were not processed.`),
        lists: count > 0 ? [{ heading: `Completed files (${count})`, rows: compressionRows(result) }] : [],
      });
    },
    successPage: (result, entries) => {
      const skipped = result.skipped_file_names ?? [];
      const items = Math.max(result.output_count, (result.file_names ?? []).length, 1);
      // Where the files went: the chosen folder, else beside the output, else the inputs' folder.
      const folder = result.output_root || (result.output_path ? folderOf(result.output_path) : undefined) || inputsFolder(entries);
      return page(
        "success",
        "All done!",
        `${items === 1 ? "Your 1 PDF file has been compressed successfully." : `Your ${items} PDF files have been compressed successfully.`}${skipNote("compressed", skipped)}`,
        {
          stats: [
            { label: "Compressed", value: String(items) },
            skippedStat(skipped),
            { label: "You saved", value: `${savedPercent(result.bytes_before, result.bytes_after)}%` },
          ],
          lists: [{ heading: "Processed files", rows: compressionRows(result) }, ...skippedList(result)],
          actions: [startOver("Compress more files"), ...openAction("Open folder", folder), done],
        },
      );
    },
  },
};
