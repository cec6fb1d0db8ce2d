// What the controls of "Video From Audio" do: the visuals' order, durations and transition.
import { dragToReorder } from "../../actions/drag-reorder";
import { change, clickActions, index, value } from "../../actions/media-actions";
import { storeWizardRecord, wizardRecord } from "../../actions/wizard-actions";
import { forgetOverlayOpening, keepOverlayOpening, putBackOverlayOpening } from "../../domain/overlay-opening";
import type { ActionHandler } from "../../domain/page-controller";
import type { ActionTable } from "../../domain/tool-definition";
import { dragVisual, moveVisual, readTransitionLength, removeVisual, resetVisualOrder, stepImageDuration, syncVisualOrderPaths } from "./rules";
import type { VideoFromAudioState } from "./rules-record";

const toolId = "video_from_audio";

// What the advanced overlay changes; its Cancel puts them back as it opened with them.
const advancedFields = ["visualOrderPaths", "visualOrderExcludedPaths", "visualOrderMode", "imageDurationSeconds", "transition"];

// The typed length is kept as typed until Done or leaving the step reads it.
export const typeTransitionLength: ActionHandler = (element, _event, controller) => {
  const record = wizardRecord<VideoFromAudioState>(controller, toolId);
  storeWizardRecord(controller, toolId, { ...record, transitionDurationDraft: (element as HTMLInputElement).value });
};

export const dragVisualRow: ActionHandler = (element, event, controller) => {
  const from = index(element);
  dragToReorder(event, controller.root, { indexAttribute: "data-visual-index", rowClass: "app-order-row" }, from, (to) => {
    storeWizardRecord(controller, toolId, dragVisual(wizardRecord<VideoFromAudioState>(controller, toolId), from, to));
    controller.render();
  });
};

export const videoFromAudioActions: ActionTable = {
  ...clickActions({
    "vfa-open": change<VideoFromAudioState>((record) => ({
      ...keepOverlayOpening(syncVisualOrderPaths(record), advancedFields),
      visualAdvancedOpen: true,
      transitionDurationDraft: undefined,
    })),
    "vfa-transition": change<VideoFromAudioState>((record, element) => ({ ...record, transition: value(element) })),
    "vfa-duration": change<VideoFromAudioState>((record, element) => ({ ...record, imageDurationSeconds: Number(value(element)) })),
    "vfa-duration-step": change<VideoFromAudioState>((record, element) => stepImageDuration(record, Number(value(element)))),
    "vfa-move-up": change<VideoFromAudioState>((record, element) => moveVisual(record, index(element), -1)),
    "vfa-move-down": change<VideoFromAudioState>((record, element) => moveVisual(record, index(element), 1)),
    "vfa-remove": change<VideoFromAudioState>((record, element) => removeVisual(record, index(element))),
    "vfa-reset-order": change<VideoFromAudioState>(resetVisualOrder),
    "vfa-done": change<VideoFromAudioState>((record) => {
      const read = readTransitionLength(record, record.transitionDurationDraft);
      return { ...forgetOverlayOpening(syncVisualOrderPaths({ ...read, visualOrderMode: "manual" })), transitionDurationDraft: undefined, visualAdvancedOpen: false };
    }),
    "vfa-cancel": change<VideoFromAudioState>((record) => ({ ...putBackOverlayOpening(record), transitionDurationDraft: undefined, visualAdvancedOpen: false })),
  }),
  "vfa-transition-length": { handler: typeTransitionLength, on: "input" },
  "vfa-drag": { handler: dragVisualRow, on: "pointerdown" },
};
