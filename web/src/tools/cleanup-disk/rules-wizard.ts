// Cleanup Disk's wizard row, its fields of the record and the gates of its scan.
import { stepLabels, type ToolWizardRow } from "../../domain/wizard-config";
import type { WizardSlots } from "../../domain/wizard-slots";
import type { CleanupDiskRecord, CleanupDiskState } from "./rules-record";

export const cleanupDiskFields = (): CleanupDiskRecord => ({
  cleanupScanPreset: "balanced",
  cleanupJobPhase: "scan",
  cleanupExtraRoots: [],
  cleanupSessionBytesReclaimed: 0,
  cleanupSessionActions: [],
  cleanupConfirmOpen: false,
  cleanupBigFilesExpanded: false,
  cleanupBigFoldersExpanded: false,
});

// A scan type is chosen before the scan; the summary goes on once a scan has answered.
export const cleanupDiskSetUp: WizardSlots<CleanupDiskState> = {
  inputs: {
    canAdvance: (record) => (record.cleanupScanPreset as string) !== "",
  },
  options: {
    check: (record) =>
      record.cleanupScanResult
        ? { ok: true, hint: "Review the scan summary before continuing." }
        : { ok: false, hint: "Scan results are not ready yet." },
  },
  destination: {
    // Finishing the clean-up step is always allowed.
    check: () => ({ ok: true }),
  },
};

export const cleanupDiskWizard: ToolWizardRow = {
  steps: ["input", "options", "destination"],
  summaryPrimaryLabel: "Scan",
  stepLabels: stepLabels(["Scan type", "Choose preset"], ["Results", "Disk summary"], ["Clean up", "Large items"]),
  stepHeadings: [
    { title: "Choose scan type", helper: "Pick how thoroughly Corvanthel should scan your disk." },
    { title: "Scan complete", helper: "Review what we found before cleaning up large files and folders." },
    { title: "Clean up large items", helper: "Delete big files or empty large folders one at a time." },
  ],
  inputPrimaryLabel: "Scan",
  destinationHint: "Review large files and folders, then finish when you are done cleaning.",
};
