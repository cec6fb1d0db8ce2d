// The tool's panel: what its screens, its run and its controls bring, loaded when it first opens.
import { definePanel } from "../../domain/tool-definition";
import { videoEditScreen } from "./screen";
import { videoEditSetUp } from "./rules-wizard";
import { videoEditActions } from "./actions";
import { videoEditRun } from "./screen-run";

export const videoEditPanel = definePanel({
  slots: [videoEditScreen, videoEditSetUp, videoEditRun],
  actions: videoEditActions,
});
