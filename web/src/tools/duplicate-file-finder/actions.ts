// What the duplicate finder's clean-up step and confirmation do. Every change of the choices
// withdraws an earlier acceptance of the confirmation.
import type { ActionHandler, PageController } from "../../domain/page-controller";
import { startCleanupJob } from "../../actions/app-wizard-logic";
import { duplicateCleanupSnapshot, readMinSizeMb } from "./rules";
import { getToolWizardState } from "../../domain/wizard";
import { readDuplicateFields } from "./screen";
import { changeRecord } from "../../actions/wizard-actions";
import type { DuplicateFinderState } from "./rules-record";

const toolIdOf = (element: HTMLElement) => element.dataset.toolId ?? "";

function changeChoices(controller: PageController, toolId: string, change: (record: DuplicateFinderState) => DuplicateFinderState): void {
  changeRecord<DuplicateFinderState>(controller, toolId, (record) => ({ ...change(record), duplicateConfirmAccepted: false }));
  controller.render();
}

export const chooseDuplicateScope: ActionHandler = (element, _event, controller) => {
  const scope = element.dataset.scope ?? "all";
  changeChoices(controller, toolIdOf(element), (record) => ({ ...readDuplicateFields(controller.root, record), duplicateFileScope: scope }));
};

export const syncDuplicateExtensions: ActionHandler = (element, _event, controller) => {
  const value = (element as HTMLInputElement).value;
  changeChoices(controller, toolIdOf(element), (record) => ({ ...record, duplicateCustomExtensions: value }));
};

export const syncDuplicateMinSize: ActionHandler = (element, _event, controller) => {
  const value = readMinSizeMb((element as HTMLInputElement).value);
  changeChoices(controller, toolIdOf(element), (record) => ({ ...record, duplicateMinSizeMb: value }));
};

export const chooseDuplicateAction: ActionHandler = (element, _event, controller) => {
  const action = element.dataset.duplicateAction ?? "delete";
  changeChoices(controller, toolIdOf(element), (record) => ({ ...readDuplicateFields(controller.root, record), duplicateAction: action }));
};

export const toggleDuplicateGroups: ActionHandler = (element, _event, controller) => {
  changeRecord<DuplicateFinderState>(controller, toolIdOf(element), (record) => ({ ...record, duplicateGroupsExpanded: !record.duplicateGroupsExpanded }));
  controller.render();
};

export const handleChooseDuplicateMoveFolder: ActionHandler = async (element, _event, controller) => {
  const toolId = toolIdOf(element);
  const chosen = await controller.backend.pickFolder();
  if (!chosen) {
    return;
  }
  changeChoices(controller, toolId, (record) => ({ ...record, duplicateMoveFolder: chosen }));
};

export const cancelDuplicateConfirm: ActionHandler = (element, _event, controller) => {
  changeRecord<DuplicateFinderState>(controller, toolIdOf(element), (record) => ({ ...record, duplicateConfirmOpen: false, duplicateConfirmAccepted: false }));
  controller.render();
};

export const handleAcceptDuplicateConfirm: ActionHandler = async (element, _event, controller) => {
  const toolId = toolIdOf(element);
  changeRecord<DuplicateFinderState>(controller, toolId, (record) => readDuplicateFields(controller.root, record));
  const snapshot = duplicateCleanupSnapshot(getToolWizardState<DuplicateFinderState>(controller.state, toolId));
  if (!snapshot || snapshot.filesAffected <= 0) {
    return;
  }
  changeRecord<DuplicateFinderState>(controller, toolId, (record) => ({ ...record, duplicateConfirmOpen: false, duplicateConfirmAccepted: true }));
  await startCleanupJob(controller, toolId);
};

export const duplicateFinderActions: Record<string, { handler: ActionHandler; on?: "click" | "change" | "input" }> = {
  "choose-duplicate-scope": { handler: chooseDuplicateScope },
  "sync-duplicate-extensions": { handler: syncDuplicateExtensions, on: "input" },
  "sync-duplicate-min-size": { handler: syncDuplicateMinSize, on: "change" },
  "choose-duplicate-action": { handler: chooseDuplicateAction },
  "toggle-duplicate-groups": { handler: toggleDuplicateGroups },
  "choose-duplicate-move-folder": { handler: handleChooseDuplicateMoveFolder },
  "cancel-duplicate-confirm": { handler: cancelDuplicateConfirm },
  "accept-duplicate-confirm": { handler: handleAcceptDuplicateConfirm },
};
