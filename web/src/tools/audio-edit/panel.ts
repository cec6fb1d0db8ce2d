// The tool's panel: what its screens, its run and its controls bring, loaded when it first opens.
import { definePanel } from "../../domain/tool-definition";
import { audioEditScreen } from "./screen";
import { audioEditActions } from "./actions";
import { audioEditRun } from "./screen-run";

export const audioEditPanel = definePanel({
  slots: [audioEditScreen, audioEditRun],
  actions: audioEditActions,
});
