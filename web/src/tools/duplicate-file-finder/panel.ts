// The tool's panel: what its screens, its run and its controls bring, loaded when it first opens.
import { definePanel } from "../../domain/tool-definition";
import { duplicateFinderActions } from "./actions";
import { duplicateFinderScreen } from "./screen";
import { duplicateFinderSetUp } from "./rules-wizard";
import { duplicateFinderRun } from "./screen-run";

export const duplicateFinderPanel = definePanel({
  slots: [duplicateFinderScreen, duplicateFinderSetUp, duplicateFinderRun],
  actions: duplicateFinderActions,
});
