// The tool's panel: what its screens, its run and its controls bring, loaded when it first opens.
import { definePanel } from "../../domain/tool-definition";
import { videoMergeScreen } from "./screen";
import { videoMergeActions } from "./actions";
import { videoMergeRun } from "./screen-run";
import { videoCombineProfile } from "./rules";
import { combineOrderActions } from "../../actions/combine-order-actions";

export const videoMergePanel = definePanel({
  slots: [videoMergeScreen, videoMergeRun],
  actions: { ...combineOrderActions(videoCombineProfile), ...videoMergeActions },
});
