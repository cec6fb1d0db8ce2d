// Cleanup Disk's wizard slots: its three step bodies, the finished scan and the done button.
import { cleanupDiskDoneLabel, mapRunResultToCleanupScanResult } from "./rules";
import type { WizardSlots } from "../../domain/wizard-slots";
import { renderCleanupDiskCleanupStep } from "./screen-cleanup";
import { renderCleanupDiskPresetStep } from "./screen-preset";
import { renderCleanupDiskSummaryStep } from "./screen-summary";
import type { CleanupDiskState } from "./rules-record";

export const cleanupDiskScreen: WizardSlots<CleanupDiskState> = {
  inputs: {
    render: renderCleanupDiskPresetStep,
    scanResultFromRun: (record, result) => ({
      ...record,
      cleanupScanResult: mapRunResultToCleanupScanResult(result) as unknown as CleanupDiskState["cleanupScanResult"],
    }),
  },
  options: { render: (record, step) => (step === "options" ? renderCleanupDiskSummaryStep(record) : undefined) },
  destination: {
    render: renderCleanupDiskCleanupStep,
    primaryLabel: () => cleanupDiskDoneLabel(),
  },
};
