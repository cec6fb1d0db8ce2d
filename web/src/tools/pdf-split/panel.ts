// The tool's panel: what its screens, its run and its controls bring, loaded when it first opens.
import { definePanel } from "../../domain/tool-definition";
import { pdfSplitScreen } from "./screen";
import { pdfSplitRun } from "./screen-run";
import { pdfSplitActions } from "./actions";

export const pdfSplitPanel = definePanel({
  slots: [pdfSplitScreen, pdfSplitRun],
  actions: pdfSplitActions,
});
