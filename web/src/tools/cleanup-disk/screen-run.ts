// The run of "Cleanup Disk": every job is a scan of the chosen locations; the clean-up happens
// item by item on its steps, so Next on the last one leaves the tool.
import type { WizardSlots } from "../../domain/wizard-slots";
import { scanLabels, scanningPresentation, stopWait } from "../../ui/wizard/running-step";
import type { CleanupDiskState } from "./rules-record";

export const cleanupDiskRun: WizardSlots<CleanupDiskState> = {
  inputs: {
    startScan: (record) => ({
      ...record,
      cleanupJobPhase: "scan",
      cleanupScanResult: undefined,
      cleanupConfirmOpen: false,
      cleanupConfirmTarget: undefined,
      cleanupSessionBytesReclaimed: 0,
      cleanupSessionActions: [],
    }),
    isScanning: () => true,
    withoutScan: (record) => ({ ...record, cleanupScanResult: undefined }),
  },
  options: {
    // Added folders belong to the deep scan only.
    requestOptions: (record) => ({
      action: "scan",
      scan_preset: record.cleanupScanPreset,
      extra_roots: record.cleanupScanPreset === "deep" ? record.cleanupExtraRoots.join(",") : "",
    }),
  },
  destination: {
    leavesOnNext: true,
  },
  running: {
    presentation: (context) =>
      scanningPresentation(
        context,
        context.cancelling
          ? { title: "Stopping the scan...", subtitle: stopWait }
          : { title: "Scanning your disk...", subtitle: "Please wait while we search for large files and folders." },
        scanLabels,
      ),
  },
};
