// The run of "Lock Or Unlock PDFs": the password, mode and destination as the job's keys; a
// stopped run resumes with the files it left.
import type { WizardSlots } from "../../domain/wizard-slots";
import { dash, done, openAction, openPath, page, resume, skippedList, startOver } from "../../ui/wizard/results-step";
import { passwordDestinationOf, passwordJobDestination } from "./rules";
import type { PdfPasswordState } from "./rules-record";

const settingsOf = (record: PdfPasswordState) => passwordDestinationOf(record.passwordDestination, record.passwordMode);

export const pdfPasswordRun: WizardSlots<PdfPasswordState> = {
  destination: {
    jobDestination: (record) => passwordJobDestination(settingsOf(record), record.passwordMode),
  },
  options: {
    requestOptions: (record, request, frame) => {
      request.password = record.password;
      return { mode: record.passwordMode || "protect", ...frame };
    },
  },
  running: {
    worksThroughFiles: true,
    heading: { title: "Working on your PDFs...", subtitle: "Please wait while we finish locking or unlocking your files." },
    resumes: "files",
  },
  results: {
    failureTexts: {
      subtitle: "Check the note below, adjust your password or save location, then try again.",
      again: "Try again",
      lists: (result) => {
        const changed = result.file_names ?? [];
        return changed.length > 0 ? [{ heading: `Already updated before the error (${changed.length})`, rows: [...changed] }] : [];
      },
    },
    stoppedPage: () =>
      page("stopped", "Stopped early", "You stopped before every file was finished. Any completed files were saved.", {
        actions: [resume("Continue remaining files"), startOver("Lock or unlock more files"), done],
      }),
    successPage: (result) => {
      const skipped = result.skipped_file_names ?? [];
      const updated = result.output_count;
      const found = result.files_discovered ?? updated + skipped.length;
      const subtitle =
        updated === 0 && skipped.length > 0
          ? "No PDFs needed changes. Files that were already in the right state were skipped."
          : updated === 1
            ? "Your PDF was updated successfully."
            : updated > 1
              ? `${updated} PDFs were updated successfully.`
              : "Your PDFs were processed.";
      return page("success", "All done!", subtitle, {
        stats: [{ label: "Updated", value: dash(updated) }, { label: "Skipped", value: dash(skipped.length) }, { label: "PDFs found", value: dash(found) }],
        lists: skippedList(result),
        actions: [startOver("Lock or unlock more files"), ...openAction("Open folder", openPath(result)), done],
      });
    },
  },
};
