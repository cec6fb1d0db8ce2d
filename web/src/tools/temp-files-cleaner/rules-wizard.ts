// The temporary files cleaner's wizard row, its fields of the record and the gates of its scan.
import { stepLabels, type ToolWizardRow } from "../../domain/wizard-config";
import type { WizardSlots } from "../../domain/wizard-slots";
import type { TempCleanerRecord, TempCleanerState } from "./rules-record";

export const tempCleanerFields = (): TempCleanerRecord => ({
  tempScanPreset: "normal",
  tempJobPhase: "scan",
  tempExpandedCategories: {},
  tempCleanupSelection: [],
  tempConfirmOpen: false,
  tempConfirmAccepted: false,
});

// A depth is chosen before the scan; the summary goes on once the scan found something to
// reclaim; going back from it forgets the scan and the selection.
export const tempCleanerSetUp: WizardSlots<TempCleanerState> = {
  inputs: {
    canAdvance: (record) => (record.tempScanPreset as string) !== "",
  },
  options: {
    check: (record) => {
      if (!record.tempScanResult) {
        return { ok: false, hint: "Scan results are not ready yet." };
      }
      return (record.tempScanResult.total_bytes ?? 0) <= 0
        ? { ok: false, hint: "Nothing reclaimable was found. Try a different scan depth or categories." }
        : { ok: true, hint: "Review the scan summary before continuing." };
    },
    leaveBackwards: (step, next) =>
      step === "options"
        ? { ...next, tempScanResult: undefined, tempConfirmOpen: false, tempConfirmAccepted: false, tempCleanupSelection: [] }
        : next,
  },
};

export const tempCleanerWizard: ToolWizardRow = {
  steps: ["input", "options", "destination"],
  summaryPrimaryLabel: "Scan",
  stepLabels: stepLabels(["Scan depth", "Choose preset"], ["Results", "Space summary"], ["Clean up", "Choose targets"]),
  stepHeadings: [
    {
      title: "Choose scan depth",
      helper: "Pick how thoroughly Corvanthel should scan temporary storage on your computer.",
    },
    { title: "Scan complete", helper: "Review how much space you can reclaim before choosing what to clean up." },
    {
      title: "Choose what to clean up",
      helper: "Select the categories you want to remove, then run cleanup when ready.",
    },
  ],
  inputHint: "Choose a scan depth to continue.",
  inputPrimaryLabel: "Scan",
  destinationHint: "Choose what to clean up.",
};
