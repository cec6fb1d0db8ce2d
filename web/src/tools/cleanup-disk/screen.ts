// Cleanup Disk's wizard hooks: its three step bodies, the finished scan and the done button.
import { cleanupDiskDoneLabel, mapRunResultToCleanupScanResult } from "./rules";
import type { WizardHooks } from "../../domain/wizard-hooks";
import { renderCleanupDiskCleanupStep } from "./screen-cleanup";
import { renderCleanupDiskPresetStep } from "./screen-preset";
import { renderCleanupDiskSummaryStep } from "./screen-summary";
import type { CleanupDiskState } from "./rules-record";

export const cleanupDiskHooks: WizardHooks<CleanupDiskState> = {
  renderStep(record, step) {
    switch (step) {
      case "input":
        return renderCleanupDiskPresetStep(record);
      case "options":
        return renderCleanupDiskSummaryStep(record);
      case "destination":
        return renderCleanupDiskCleanupStep(record);
      default:
        return undefined;
    }
  },
  destinationPrimaryLabel: () => cleanupDiskDoneLabel(),
  scanResultFromRun: (record, result) => ({
    ...record,
    cleanupScanResult: mapRunResultToCleanupScanResult(result) as unknown as CleanupDiskState["cleanupScanResult"],
  }),
};
