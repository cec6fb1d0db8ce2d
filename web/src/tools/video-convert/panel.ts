// The tool's panel: what its screens, its run and its controls bring, loaded when it first opens.
import { definePanel } from "../../domain/tool-definition";
import { videoConvertScreen } from "./screen";
import { videoConvertActions } from "./actions";
import { videoConvertRun } from "./screen-run";

export const videoConvertPanel = definePanel({
  slots: [videoConvertScreen, videoConvertRun],
  actions: videoConvertActions,
});
