// What Cleanup Disk's controls do: presets, network folders, the two lists, the per-row
// buttons and the confirmation that runs one delete or empty.
import { formatThrownError } from "../../api/backend";
import type { CleanupDiskActionResult } from "../../api/types";
import type { ActionHandler, PageController } from "../../domain/page-controller";
import {
  addCleanupExtraRoot,
  cleanupFailureFallback,
  cleanupTargetFromRow,
  recordAfterCleanupAction,
  type CleanupConfirmKind,
  type CleanupConfirmTarget,
  type CleanupScanPreset,
} from "./rules";
import { getToolWizardState } from "../../domain/wizard";
import { openOrTellWhy } from "../../actions/app-wizard-logic";
import { changeRecord } from "../../actions/wizard-actions";
import type { CleanupDiskState } from "./rules-record";

const toolIdOf = (element: HTMLElement) => element.dataset.toolId ?? "";
const presets = new Set(["fast", "balanced", "deep"]);

export const chooseCleanupPreset: ActionHandler = (element, _event, controller) => {
  const preset = element.dataset.presetId ?? "";
  if (!presets.has(preset)) {
    return;
  }
  changeRecord<CleanupDiskState>(controller, toolIdOf(element), (record) => ({ ...record, cleanupScanPreset: preset as CleanupScanPreset }));
  controller.render();
};

export const handleAddCleanupNetworkFolder: ActionHandler = async (element, _event, controller) => {
  const toolId = toolIdOf(element);
  const chosen = await controller.backend.pickFolder();
  if (!chosen) {
    return;
  }
  const added = addCleanupExtraRoot(getToolWizardState<CleanupDiskState>(controller.state, toolId).cleanupExtraRoots, chosen);
  if (added.refused) {
    await controller.backend.showMessage(added.refused, { title: "Add network folder", kind: "warning" }).catch(() => false);
    return;
  }
  changeRecord<CleanupDiskState>(controller, toolId, (record) => ({ ...record, cleanupExtraRoots: added.roots }));
  controller.render();
};

const toggle = (key: "cleanupBigFilesExpanded" | "cleanupBigFoldersExpanded"): ActionHandler => (element, _event, controller) => {
  changeRecord<CleanupDiskState>(controller, toolIdOf(element), (record) => ({ ...record, [key]: !record[key] }));
  controller.render();
};

export const revealCleanupPath: ActionHandler = async (element, _event, controller) => {
  const path = element.dataset.path ?? "";
  if (path !== "") {
    await controller.backend.revealPathInFolder(path).catch(() => {});
  }
};

export const openCleanupFolder: ActionHandler = async (element, _event, controller) => {
  const path = element.dataset.path ?? "";
  if (path !== "") {
    await openOrTellWhy(controller, path, "Open folder");
  }
};

export function handleOpenCleanupConfirm(controller: PageController, toolId: string, target: CleanupConfirmTarget): void {
  changeRecord<CleanupDiskState>(controller, toolId, (record) => ({
    ...record,
    cleanupConfirmOpen: true,
    cleanupConfirmTarget: { ...target } as unknown as CleanupDiskState["cleanupConfirmTarget"],
  }));
  controller.render();
}

const openConfirm = (kind: CleanupConfirmKind): ActionHandler => (element, _event, controller) => {
  const target = cleanupTargetFromRow(kind, element.dataset.path, element.dataset.label, element.dataset.size);
  if (target) {
    handleOpenCleanupConfirm(controller, toolIdOf(element), target);
  }
};

export const cancelCleanupConfirm: ActionHandler = (element, _event, controller) => {
  changeRecord<CleanupDiskState>(controller, toolIdOf(element), (record) => ({ ...record, cleanupConfirmOpen: false, cleanupConfirmTarget: undefined }));
  controller.render();
};

// The action stays applied once the command answered: the item is gone on disk whatever the
// shell refresh does afterwards. Only a failed command shows the dialog and keeps the lists.
export async function handleAcceptCleanupConfirm(controller: PageController, toolId: string): Promise<void> {
  const before = getToolWizardState<CleanupDiskState>(controller.state, toolId);
  const target = before.cleanupConfirmTarget as unknown as CleanupConfirmTarget | undefined;
  if (!target || !before.cleanupScanResult) {
    return;
  }
  let answer: CleanupDiskActionResult;
  try {
    answer =
      target.kind === "delete_file"
        ? await controller.backend.cleanupDiskDeleteFile(target.path)
        : await controller.backend.cleanupDiskEmptyFolder(target.path);
  } catch (failure) {
    await controller.backend
      .showMessage(formatThrownError(failure, cleanupFailureFallback), { title: "Cleanup failed", kind: "error" })
      .catch(() => false);
    changeRecord<CleanupDiskState>(controller, toolId, () => ({ ...before, cleanupConfirmOpen: false, cleanupConfirmTarget: undefined }));
    controller.render();
    return;
  }
  changeRecord<CleanupDiskState>(controller, toolId, (record) => recordAfterCleanupAction(record, target, answer));
  controller.render();
  controller.refreshShellData().catch(() => {});
}

export const acceptCleanupConfirm: ActionHandler = (element, _event, controller) => handleAcceptCleanupConfirm(controller, toolIdOf(element));

export const cleanupDiskActions: Record<string, { handler: ActionHandler; on?: "click" | "change" | "input" }> = {
  "choose-cleanup-preset": { handler: chooseCleanupPreset },
  "add-cleanup-network-folder": { handler: handleAddCleanupNetworkFolder },
  "toggle-cleanup-big-files": { handler: toggle("cleanupBigFilesExpanded") },
  "toggle-cleanup-big-folders": { handler: toggle("cleanupBigFoldersExpanded") },
  "reveal-cleanup-path": { handler: revealCleanupPath },
  "open-cleanup-folder": { handler: openCleanupFolder },
  "delete-cleanup-file": { handler: openConfirm("delete_file") },
  "empty-cleanup-folder": { handler: openConfirm("empty_folder") },
  "cancel-cleanup-confirm": { handler: cancelCleanupConfirm },
  "accept-cleanup-confirm": { handler: acceptCleanupConfirm },
};
