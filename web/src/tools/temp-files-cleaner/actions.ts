// What the temporary files cleaner's controls do. Every change of the selection withdraws an
// earlier acceptance of the confirmation.
import type { ActionHandler, PageController } from "../../domain/page-controller";
import { startCleanupJob } from "../../actions/app-wizard-logic";
import { defaultTempSelection, tempScanResultOf } from "./rules";
import { getToolWizardState } from "../../domain/wizard";
import { openTempConfirmation } from "./screen";
import { changeRecord } from "../../actions/wizard-actions";
import type { TempCleanerState } from "./rules-record";

const toolIdOf = (element: HTMLElement) => element.dataset.toolId ?? "";
const presets = new Set(["shallow", "normal", "deep"]);

function changeSelection(controller: PageController, toolId: string, selection: (record: TempCleanerState) => string[]): void {
  changeRecord<TempCleanerState>(controller, toolId, (record) => ({ ...record, tempCleanupSelection: selection(record), tempConfirmAccepted: false }));
  controller.render();
}

export const chooseTempPreset: ActionHandler = (element, _event, controller) => {
  const preset = element.dataset.presetId ?? "";
  if (presets.has(preset)) {
    changeRecord<TempCleanerState>(controller, toolIdOf(element), (record) => ({ ...record, tempScanPreset: preset as TempCleanerState["tempScanPreset"] }));
    controller.render();
  }
};

export const toggleTempCategory: ActionHandler = (element, _event, controller) => {
  const id = element.dataset.categoryId ?? "";
  changeRecord<TempCleanerState>(controller, toolIdOf(element), (record) => ({
    ...record,
    tempExpandedCategories: { ...record.tempExpandedCategories, [id]: !record.tempExpandedCategories[id] },
  }));
  controller.render();
};

export const toggleTempSelection: ActionHandler = (element, _event, controller) => {
  const id = element.dataset.categoryId ?? "";
  changeSelection(controller, toolIdOf(element), (record) =>
    record.tempCleanupSelection.includes(id) ? record.tempCleanupSelection.filter((item) => item !== id) : [...record.tempCleanupSelection, id],
  );
};

export const tempSelectAll: ActionHandler = (element, _event, controller) =>
  changeSelection(controller, toolIdOf(element), (record) => defaultTempSelection(tempScanResultOf(record)));

export const tempUnselectAll: ActionHandler = (element, _event, controller) => changeSelection(controller, toolIdOf(element), () => []);

// "Clean" on one row: that category alone, and the confirmation at once.
export const cleanTempCategory: ActionHandler = (element, _event, controller) => {
  const toolId = toolIdOf(element);
  const id = element.dataset.categoryId ?? "";
  changeRecord<TempCleanerState>(controller, toolId, (record) => {
    const single: TempCleanerState = { ...record, tempCleanupSelection: [id], tempConfirmAccepted: false };
    return openTempConfirmation(single) ?? single;
  });
  controller.render();
};

export const cancelTempConfirm: ActionHandler = (element, _event, controller) => {
  changeRecord<TempCleanerState>(controller, toolIdOf(element), (record) => ({ ...record, tempConfirmOpen: false, tempConfirmAccepted: false }));
  controller.render();
};

export const acceptTempConfirm: ActionHandler = async (element, _event, controller) => {
  const toolId = toolIdOf(element);
  if (!openTempConfirmation(getToolWizardState<TempCleanerState>(controller.state, toolId))) {
    return;
  }
  changeRecord<TempCleanerState>(controller, toolId, (record) => ({ ...record, tempConfirmOpen: false, tempConfirmAccepted: true }));
  await startCleanupJob(controller, toolId);
};

export const tempCleanerActions: Record<string, { handler: ActionHandler; on?: "click" | "change" | "input" }> = {
  "choose-temp-preset": { handler: chooseTempPreset },
  "toggle-temp-category": { handler: toggleTempCategory },
  "toggle-temp-selection": { handler: toggleTempSelection, on: "change" },
  "temp-select-all": { handler: tempSelectAll },
  "temp-unselect-all": { handler: tempUnselectAll },
  "clean-temp-category": { handler: cleanTempCategory },
  "cancel-temp-confirm": { handler: cancelTempConfirm },
  "accept-temp-confirm": { handler: acceptTempConfirm },
};
