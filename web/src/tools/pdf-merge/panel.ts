// The tool's panel: what its screens, its run and its controls bring, loaded when it first opens.
import { definePanel } from "../../domain/tool-definition";
import { combineOrderSlots } from "../../ui/tools/combine-order";
import { pdfCombineProfile } from "./rules-wizard";
import { pdfMergeRun } from "./screen-run";
import { combineOrderActions } from "../../actions/combine-order-actions";
import type { CombineState } from "../../domain/combine-order";

export const pdfMergePanel = definePanel<CombineState>({
  slots: [combineOrderSlots(pdfCombineProfile), pdfMergeRun],
  actions: combineOrderActions(pdfCombineProfile),
});
