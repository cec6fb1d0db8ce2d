// The tool's panel: what its screens, its run and its controls bring, loaded when it first opens.
import { definePanel } from "../../domain/tool-definition";
import { tempCleanerActions } from "./actions";
import { tempCleanerScreen } from "./screen";
import { tempCleanerSetUp } from "./rules-wizard";
import { tempCleanerRun } from "./screen-run";

export const tempCleanerPanel = definePanel({
  slots: [tempCleanerScreen, tempCleanerSetUp, tempCleanerRun],
  actions: tempCleanerActions,
});
