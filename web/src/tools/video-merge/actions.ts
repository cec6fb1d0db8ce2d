// What the transition controls of "Combine Videos" do.
import { change, clickActions, value } from "../../actions/media-actions";
import { storeWizardRecord, wizardRecord } from "../../actions/wizard-actions";
import type { ActionHandler } from "../../domain/page-controller";
import type { ActionTable } from "../../domain/tool-definition";
import { chooseMergeTransition, typeMergeLength } from "./rules";
import type { VideoMergeState } from "./rules-record";

const gapOf = (element: HTMLElement) => (element.dataset.gap === undefined ? undefined : Number(element.dataset.gap));

// Each keystroke stores the length as read and limited; the field keeps the text being typed.
export const typeMergeTransitionLength: ActionHandler = (element, _event, controller) => {
  const record = wizardRecord<VideoMergeState>(controller, "video_merge");
  storeWizardRecord(controller, "video_merge", typeMergeLength(record, gapOf(element), (element as HTMLInputElement).value));
};

export const videoMergeActions: ActionTable = {
  ...clickActions({
    "merge-transition-mode": change<VideoMergeState>((record, element) =>
      value(element) === "different" || value(element) === "same" ? { ...record, mergeTransitionMode: value(element) as "same" | "different" } : record,
    ),
    "merge-transition": change<VideoMergeState>((record, element) => chooseMergeTransition(record, gapOf(element), value(element))),
  }),
  "merge-transition-length": { handler: typeMergeTransitionLength, on: "input" },
};
