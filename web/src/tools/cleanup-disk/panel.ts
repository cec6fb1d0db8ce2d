// The tool's panel: what its screens, its run and its controls bring, loaded when it first opens.
import { definePanel } from "../../domain/tool-definition";
import { cleanupDiskActions } from "./actions";
import { cleanupDiskScreen } from "./screen";
import { cleanupDiskSetUp } from "./rules-wizard";
import { cleanupDiskRun } from "./screen-run";

export const cleanupDiskPanel = definePanel({
  slots: [cleanupDiskScreen, cleanupDiskSetUp, cleanupDiskRun],
  actions: cleanupDiskActions,
});
