// The run of "Clean Temporary Files": a scan of the temporary locations, then the clean-up of
// the confirmed categories, each with its running card, and what was reclaimed.
import type { WizardSlots } from "../../domain/wizard-slots";
import { formatCleanupSize } from "../../domain/format";
import { done, page, startOver } from "../../ui/wizard/results-step";
import { scanLabels, scanningPresentation, stopWait } from "../../ui/wizard/running-step";
import { tempJobOptions } from "./rules";
import type { TempCleanerState } from "./rules-record";

export const tempCleanerRun: WizardSlots<TempCleanerState> = {
  inputs: {
    startScan: (record) => ({
      ...record,
      tempJobPhase: "scan",
      tempScanResult: undefined,
      tempConfirmOpen: false,
      tempConfirmAccepted: false,
      tempConfirmSnapshot: undefined,
      tempCleanupSelection: [],
    }),
    isScanning: (record) => record.tempJobPhase === "scan",
    withoutScan: (record) => ({ ...record, tempScanResult: undefined }),
  },
  options: {
    requestOptions: (record) => tempJobOptions(record),
  },
  destination: {
    cleanupAccepted: (record) => record.tempConfirmAccepted,
    startCleanup: (record) => ({ ...record, tempJobPhase: "cleanup", tempConfirmOpen: false, tempConfirmAccepted: false }),
  },
  running: {
    message: (record) => (record.tempJobPhase === "cleanup" ? "Cleaning up temporary files." : "Scanning temporary storage locations."),
    presentation: (context) => {
      const cancelling = context.cancelling;
      if (context.phase === "cleanup") {
        return scanningPresentation(
          context,
          cancelling
            ? { title: "Stopping cleanup...", subtitle: stopWait }
            : { title: "Cleaning temporary files...", subtitle: "Please wait while we remove the selected temporary files." },
          { ...scanLabels, batch: "Cleaning categories" },
          true,
        );
      }
      return scanningPresentation(
        context,
        cancelling
          ? { title: "Stopping the scan...", subtitle: stopWait }
          : { title: "Scanning temporary files...", subtitle: "Please wait while we measure reclaimable space." },
        { ...scanLabels, batch: "Scanning categories" },
      );
    },
    // A stopped clean-up goes back to its step; a finished one shows what was reclaimed.
    finishedRun: (stored, outcome) => ({
      ...stored,
      tempConfirmOpen: false,
      tempConfirmAccepted: false,
      activeStep: outcome === "cancelled" ? "destination" : "results",
    }),
  },
  results: {
    errorText: (result) => result.message || result.summary,
    failureTexts: { subtitle: "Check the note below, adjust your selections, then try again.", again: "Try again" },
    successPage: (result) => {
      const payload = (result.temp_files_cleaner ?? {}) as Record<string, unknown>;
      const reclaimed = typeof payload.total_bytes === "number" ? payload.total_bytes : result.bytes_before - result.bytes_after;
      return page("success", "Cleanup complete", result.summary || result.message, {
        stats: [
          { label: "Categories cleaned", value: String(result.output_count) },
          { label: "Space reclaimed", value: formatCleanupSize(Math.max(0, reclaimed)) },
        ],
        actions: [startOver("Scan again"), done],
      });
    },
  },
};
