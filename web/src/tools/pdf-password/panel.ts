// The tool's panel: what its screens, its run and its controls bring, loaded when it first opens.
import { definePanel } from "../../domain/tool-definition";
import { fillPasswordFields, pdfPasswordScreen } from "./screen";
import { pdfPasswordActions } from "./actions";
import { pdfPasswordRun } from "./screen-run";

export const pdfPasswordPanel = definePanel({
  slots: [pdfPasswordScreen, pdfPasswordRun],
  actions: pdfPasswordActions,
  afterRender: fillPasswordFields,
});
