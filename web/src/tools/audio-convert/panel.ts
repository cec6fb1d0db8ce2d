// The tool's panel: what its screens, its run and its controls bring, loaded when it first opens.
import { definePanel } from "../../domain/tool-definition";
import { audioConvertScreen } from "./screen";
import { audioConvertActions } from "./actions";
import { audioConvertRun } from "./screen-run";

export const audioConvertPanel = definePanel({
  slots: [audioConvertScreen, audioConvertRun],
  actions: audioConvertActions,
});
