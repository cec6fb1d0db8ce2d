// The run of "Find Duplicate Files": a scan of the folders, then the clean-up of the confirmed
// plan, each with its running card, and the groups found on the results page.
import type { WizardSlots } from "../../domain/wizard-slots";
import { flattenFolderInputPaths } from "../../domain/tool-input";
import { formatCleanupSize } from "../../domain/format";
import type { RunningLabels } from "../../domain/run-pages";
import { done, openAction, page, startOver } from "../../ui/wizard/results-step";
import { runningFigures, scanLabels, stopWait } from "../../ui/wizard/running-step";
import { duplicatePlanOf, serializeCleanupPlan } from "./rules";
import type { DuplicateFinderState } from "./rules-record";

const labels: RunningLabels = {
  ...scanLabels,
  batch: "Comparing files",
  completed: "Compared",
  current: "Current file",
  placeholder: "Waiting for the next file...",
};

export const duplicateFinderRun: WizardSlots<DuplicateFinderState> = {
  inputs: {
    jobInputs: (record) => flattenFolderInputPaths(record.inputEntries),
    startScan: (record) => ({
      ...record,
      duplicateJobPhase: "scan",
      duplicateScanResult: undefined,
      duplicateConfirmOpen: false,
      duplicateConfirmAccepted: false,
      duplicateConfirmSnapshot: undefined,
    }),
    isScanning: (record) => record.duplicateJobPhase === "scan",
    withoutScan: (record) => ({ ...record, duplicateScanResult: undefined }),
  },
  options: {
    requestOptions: (record): Record<string, string> =>
      record.duplicateJobPhase === "scan"
        ? { compare_method: "content_hash", file_scope: "all", action: "scan" }
        : {
            compare_method: "content_hash",
            action: record.duplicateAction,
            move_folder: record.duplicateMoveFolder,
            apply_plan_json: serializeCleanupPlan(duplicatePlanOf(record) ?? { groups: [] }),
          },
  },
  destination: {
    cleanupAccepted: (record) => record.duplicateConfirmAccepted,
    startCleanup: (record) => ({ ...record, duplicateJobPhase: "cleanup", duplicateConfirmOpen: false, duplicateConfirmAccepted: false }),
  },
  running: {
    message: (record) => (record.duplicateJobPhase === "cleanup" ? "Cleaning up duplicate files." : "Scanning folders for duplicates."),
    presentation: (context) => {
      const cancelling = context.cancelling;
      if ((context.totalFiles ?? 0) > 1) {
        return {
          ...runningFigures(context),
          showsBatch: true,
          showsStats: true,
          showsCurrentFile: true,
          labels,
          heading: cancelling
            ? { title: "Stopping the scan...", subtitle: "Please wait — stopping as soon as the current file finishes." }
            : { title: "Comparing files...", subtitle: "Please wait while we check for duplicate matches." },
        };
      }
      return {
        ...runningFigures(context),
        showsScan: true,
        labels,
        heading: cancelling
          ? { title: "Stopping the scan...", subtitle: stopWait }
          : { title: "Scanning folders...", subtitle: "Please wait while we search for duplicate files." },
      };
    },
  },
  results: {
    errorText: (result) => result.message || result.summary,
    failureTexts: { subtitle: "Check the note below, adjust your folders or options, then try again.", again: "Try again" },
    stoppedPage: (result) =>
      page("stopped", "Duplicate scan stopped", result.message || "You stopped before the scan finished.", {
        actions: [startOver("Scan again"), done],
      }),
    successPage: (result) => {
      const payload = (result.duplicate_finder ?? {}) as Record<string, unknown>;
      const groups = Array.isArray(payload.duplicate_groups) ? (payload.duplicate_groups as Array<Record<string, unknown>>) : [];
      const count = typeof payload.duplicate_group_count === "number" ? payload.duplicate_group_count : groups.length;
      const affected = typeof payload.duplicate_files_affected === "number" ? payload.duplicate_files_affected : result.output_count;
      const space = typeof payload.bytes_reclaimable === "number" ? payload.bytes_reclaimable : result.bytes_before;
      const report = typeof payload.report_path === "string" && payload.report_path !== "" ? payload.report_path : result.output_path;
      return page("success", "Duplicate scan complete", result.summary || result.message, {
        stats: [
          { label: "Groups", value: String(count) },
          { label: "Duplicate files", value: String(affected) },
          { label: "Space", value: formatCleanupSize(space) },
        ],
        groups: groups.map((group) => ({
          keeper: String(group.keeper ?? ""),
          duplicates: Array.isArray(group.duplicates) ? group.duplicates.map(String) : [],
        })),
        actions: [startOver("Scan again"), ...openAction("Open report", report), done],
      });
    },
  },
};
