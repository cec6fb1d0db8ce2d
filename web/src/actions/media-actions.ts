// What the audio and video tools' controls share: handlers that change the tool's wizard record
// and ask for one render, and the edit tools' sequence overlay, patched in place where it can be.
import type { ActionHandler, PageController } from "../domain/page-controller";
import type { ActionTable } from "../domain/tool-definition";
import {
  addEdit,
  cancelSequenceOverlay,
  chooseEditTemplate,
  finishSequenceOverlay,
  moveEdit,
  openSequenceOverlay,
  removeEdit,
  setCatalogSearch,
  toggleEditSettings,
  toggleFavoriteKind,
} from "../domain/edit-sequence";
import type { ToolWizardState } from "../domain/wizard-state";
import { patchSequenceOverlay } from "../ui/tools/edit-sequence-patch";
import type { SequenceView } from "../ui/tools/edit-sequence";
import { storeWizardRecord, wizardRecord } from "./wizard-actions";

export type Change<R extends ToolWizardState = ToolWizardState> = (record: R, element: HTMLElement) => R;

// A handler that applies one change to the record of the element's tool, then renders.
export function change<R extends ToolWizardState = ToolWizardState>(apply: Change<R>): ActionHandler {
  return (element, _event, controller) => {
    const toolId = element.dataset.toolId ?? "";
    storeWizardRecord(controller, toolId, apply(wizardRecord<R>(controller, toolId), element));
    controller.render();
  };
}

export const value = (element: HTMLElement) => element.dataset.value ?? "";
export const index = (element: HTMLElement) => Number(element.dataset.index ?? -1);

export const clickActions = (table: Record<string, ActionHandler>): ActionTable =>
  Object.fromEntries(Object.entries(table).map(([name, handler]) => [name, { handler }]));

// Stores a changed record of an edit tool; the open sequence overlay is patched in place where
// it can be, else the page is drawn again. `touched` is the card whose control made the change.
export function storeEdit(view: SequenceView, controller: PageController, toolId: string, next: ToolWizardState, touched?: number): void {
  const before = wizardRecord(controller, toolId);
  storeWizardRecord(controller, toolId, next);
  controller.patchOrRender((root) =>
    patchSequenceOverlay(root, view, before, wizardRecord(controller, toolId), controller.state.helpersSetup, touched),
  );
}

// A change inside the sequence overlay.
export function sequenceChange<R extends ToolWizardState = ToolWizardState>(view: SequenceView, apply: Change<R>): ActionHandler {
  return (element, _event, controller) => {
    const toolId = element.dataset.toolId ?? "";
    const touched = element.dataset.index === undefined ? undefined : index(element);
    storeEdit(view, controller, toolId, apply(wizardRecord<R>(controller, toolId), element), touched);
  };
}

export interface EditToolExtras {
  // Opens the sequence overlay, in place of opening it at once.
  open?: ActionHandler;
  // On top of a chosen template.
  afterTemplate?(record: ToolWizardState, templateId: string): ToolWizardState;
}

// The controls of an edit tool's templates, catalogue and sequence overlay.
export function editSequenceActions(view: SequenceView, extras: EditToolExtras = {}): ActionTable {
  const { rules } = view;
  const chooseTemplate = (record: ToolWizardState, id: string) => {
    const next = chooseEditTemplate(rules, record, id);
    return extras.afterTemplate && id !== "" ? extras.afterTemplate(next, id) : next;
  };
  const open: ActionHandler = (element, _event, controller) => {
    const toolId = element.dataset.toolId ?? "";
    storeWizardRecord(controller, toolId, openSequenceOverlay(rules, wizardRecord(controller, toolId)));
    controller.render();
  };
  return {
    ...clickActions({
      "edit-template": change((record, element) => chooseTemplate(record, value(element))),
      "edit-open-sequence": extras.open ?? open,
      "edit-add": sequenceChange(view, (record, element) => addEdit(rules, record, value(element))),
      "edit-move-up": sequenceChange(view, (record, element) => moveEdit(rules, record, index(element), -1)),
      "edit-move-down": sequenceChange(view, (record, element) => moveEdit(rules, record, index(element), 1)),
      "edit-settings": sequenceChange(view, (record, element) => toggleEditSettings(rules, record, index(element))),
      "edit-favorite": sequenceChange(view, (record, element) => toggleFavoriteKind(rules, record, value(element))),
      "edit-remove": sequenceChange(view, (record, element) => removeEdit(rules, record, index(element))),
      "edit-done-sequence": change((record) => finishSequenceOverlay(rules, record)),
      "edit-cancel-sequence": change((record) => cancelSequenceOverlay(rules, record)),
    }),
    "edit-template-select": { handler: change((record, element) => chooseTemplate(record, (element as HTMLSelectElement).value)), on: "change" },
    "edit-search": { handler: change((record, element) => setCatalogSearch(rules, record, (element as HTMLInputElement).value)), on: "input" },
  };
}
