// What the combine tools' order and destination controls do: the rearrange overlay's rows,
// toolbar and drags, and the output file's overlay.
import { dragToReorder } from "./drag-reorder";
import type { ActionHandler, PageController } from "../domain/page-controller";
import type { ActionTable } from "../domain/tool-definition";
import { applyMergeDestinationFields, cancelMergeRearrange, dropMergeRow, finishMergeRearrange, openMergeRearrange, moveMergeSelection, prepareMergeDestination, removeMergeSelection, toggleMergeSelection, type CombineProfile, type MergeMove, type CombineState } from "../domain/combine-order";
import { getToolWizardState } from "../domain/wizard";
import { patchRearrangeRows, readMergeDestinationFields } from "../ui/tools/combine-order";
import { changeRecord, refreshByteTotal } from "./wizard-actions";
import { destinationOverlayHandlers } from "./destination-overlay";

// The handlers of one combine tool's controls; the tool lists them with its own actions.
export function combineOrderActions(profile: CombineProfile): ActionTable {
  type Change = (record: CombineState, profile: CombineProfile) => CombineState;

  // Runs `change` on the record of the element's combine tool; false for any other tool.
  function changeCombine(controller: PageController, element: HTMLElement, change: Change): boolean {
    const toolId = element.dataset.toolId ?? "";
    if (toolId !== profile.toolId) {
      return false;
    }
    changeRecord<CombineState>(controller, toolId, (record) => change(record, profile));
    return true;
  }

  const changeAndRender = (change: Change): ActionHandler => (element, _event, controller) => {
    if (changeCombine(controller, element, change)) {
      controller.render();
    }
  };

  const rowIndex = (element: HTMLElement) => Number(element.dataset.index);

  // Selection changes and moves patch the open overlay in place; anything else draws again.
  function changeRows(controller: PageController, element: HTMLElement, change: Change): void {
    if (!changeCombine(controller, element, change)) {
      return;
    }
    const toolId = element.dataset.toolId ?? "";
    if (!patchRearrangeRows(controller.root, getToolWizardState(controller.state, toolId), profile)) {
      controller.render();
    }
  }

  const openRearrange = changeAndRender((record, profile) => openMergeRearrange(record, profile));
  const closeRearrange = changeAndRender(finishMergeRearrange);
  // Files removed meanwhile come back, and with them their bytes in the total.
  const cancelRearrange: ActionHandler = async (element, _event, controller) => {
    if (!changeCombine(controller, element, cancelMergeRearrange)) {
      return;
    }
    controller.render();
    await refreshByteTotal(controller, element.dataset.toolId ?? "");
    controller.render();
  };
  const clearSelection: ActionHandler = (element, _event, controller) =>
    changeRows(controller, element, (record) => ({ ...record, mergeOrderSelection: [] }));

  const toggleRow: ActionHandler = (element, _event, controller) => {
    const index = rowIndex(element);
    changeRows(controller, element, (record) => toggleMergeSelection(record, index));
  };

  const moveRows: ActionHandler = (element, _event, controller) => {
    const move = element.dataset.move as MergeMove;
    changeRows(controller, element, (record) => moveMergeSelection(record, move));
  };

  const removeRows: ActionHandler = async (element, _event, controller) => {
    if (!changeCombine(controller, element, (record, profile) => removeMergeSelection(record, profile))) {
      return;
    }
    controller.render();
    await refreshByteTotal(controller, element.dataset.toolId ?? "");
    controller.render();
  };

  const startDrag: ActionHandler = (element, event, controller) => {
    const from = rowIndex(element);
    dragToReorder(event, controller.root, { indexAttribute: "data-merge-row", rowClass: "app-merge-row" }, from, (to) =>
      changeRows(controller, element, (record) => dropMergeRow(record, from, to)),
    );
  };

  function readDestination(controller: PageController, element: HTMLElement): void {
    changeCombine(controller, element, (record, profile) => readMergeDestinationFields(controller.root, record, profile));
  }

  const syncMergeDestination: ActionHandler = (element, _event, controller) => {
    readDestination(controller, element);
    controller.render();
  };

  // Done needs a name and a folder; the closed record has its output path.
  const mergeOverlay = destinationOverlayHandlers<CombineState>({
    flag: "mergeDestinationOverlayOpen",
    readFields: (controller, toolId) =>
      changeRecord<CombineState>(controller, toolId, (record) =>
        toolId === profile.toolId ? readMergeDestinationFields(controller.root, record, profile) : record,
      ),
    canClose: (record) =>
      record.toolId === profile.toolId && record.mergeOutputDirectory.trim() !== "" && record.mergeOutputFilename.trim() !== "",
    prepareClosed: (record, context) => prepareMergeDestination(record, context, profile),
  });

  const chooseMergeFolder: ActionHandler = async (element, _event, controller) => {
    readDestination(controller, element);
    const chosen = await controller.backend.pickFolder();
    if (chosen && changeCombine(controller, element, (record, profile) => applyMergeDestinationFields(record, { folder: chosen }, profile))) {
      controller.render();
    }
  };

  return {
    "merge-open-rearrange": { handler: openRearrange },
    "merge-close-rearrange": { handler: closeRearrange },
    "merge-cancel-rearrange": { handler: cancelRearrange },
    "merge-toggle-row": { handler: toggleRow },
    "merge-move": { handler: moveRows },
    "merge-remove": { handler: removeRows },
    "merge-clear": { handler: clearSelection },
    "merge-drag-start": { handler: startDrag, on: "pointerdown" },
    "merge-open-destination": { handler: mergeOverlay.open },
    "merge-sync-destination": { handler: syncMergeDestination, on: "input" },
    "merge-cancel-destination": { handler: mergeOverlay.cancel },
    "merge-close-destination": { handler: mergeOverlay.close },
    "merge-choose-folder": { handler: chooseMergeFolder },
  };
}
