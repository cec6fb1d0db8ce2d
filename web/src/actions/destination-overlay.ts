// The open, cancel and Done handlers every destination overlay shares. While it is open the
// fields show the record's texts as typed; cancel only closes, Done closes once the destination
// is usable and saves it as the tool's preference.
import type { ActionHandler, PageController } from "../domain/page-controller";
import { destinationContext, destinationPreferenceUpdatesForTool, getToolWizardState } from "../domain/wizard";
import type { DestinationContext, ToolWizardState } from "../domain/wizard-state";
import { isDestinationValid } from "../domain/destination";
import { changeRecord, readWizardInputsFromDom } from "./wizard-actions";

// The record's field that says whether the overlay is open.
export type OverlayFlag<R> = keyof R & string;

export interface DestinationOverlay<R extends ToolWizardState = ToolWizardState> {
  readonly flag: OverlayFlag<R>;
  // The overlay's typed fields back into the record.
  readFields(controller: PageController, toolId: string): void;
  // Done stays refused while this says no.
  canClose(record: R): boolean;
  // Saves even when nothing changed.
  readonly saveAlways?: boolean;
  // The closed record with the destination's defaults resolved, as it is stored.
  prepareClosed?(record: R, context: DestinationContext): R;
}

const toolIdOf = (element: HTMLElement) => element.dataset.toolId ?? "";

export function destinationOverlayHandlers<R extends ToolWizardState = ToolWizardState>(overlay: DestinationOverlay<R>): { open: ActionHandler; cancel: ActionHandler; close: ActionHandler } {
  const setOpen = (controller: PageController, toolId: string, open: boolean) =>
    changeRecord<R>(controller, toolId, (record) => ({ ...record, [overlay.flag]: open }));
  return {
    open: (element, _event, controller) => {
      setOpen(controller, toolIdOf(element), true);
      controller.render();
    },
    cancel: (element, _event, controller) => {
      const toolId = toolIdOf(element);
      overlay.readFields(controller, toolId);
      setOpen(controller, toolId, false);
      controller.render();
    },
    close: (element, _event, controller) => {
      const toolId = toolIdOf(element);
      overlay.readFields(controller, toolId);
      if (!overlay.canClose(getToolWizardState<R>(controller.state, toolId))) {
        return;
      }
      changeRecord<R>(controller, toolId, (record) => {
        const closed: R = { ...record, [overlay.flag]: false };
        return overlay.prepareClosed?.(closed, destinationContext(controller.state)) ?? closed;
      });
      const updates = destinationPreferenceUpdatesForTool(toolId, getToolWizardState(controller.state, toolId));
      controller.render();
      if (overlay.saveAlways || Object.keys(updates).length > 0) {
        controller.backend.savePreferences(updates).catch(() => {});
      }
    },
  };
}

// The general destination's overlay.
const generalOverlay = destinationOverlayHandlers({
  flag: "destinationOverlayOpen",
  readFields: (controller, toolId) => changeRecord(controller, toolId, (record) => readWizardInputsFromDom(controller.root, record)),
  canClose: (record) => isDestinationValid(record.destination),
});

export const destinationOverlayActions: Record<string, { handler: ActionHandler }> = {
  "open-destination-overlay": { handler: generalOverlay.open },
  "cancel-destination-overlay": { handler: generalOverlay.cancel },
  "close-destination-overlay": { handler: generalOverlay.close },
};
