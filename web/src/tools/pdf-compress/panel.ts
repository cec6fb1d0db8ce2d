// The tool's panel: what its screens, its run and its controls bring, loaded when it first opens.
import { definePanel } from "../../domain/tool-definition";
import { pdfCompressScreen } from "./screen";
import { pdfCompressRun } from "./screen-run";

export const pdfCompressPanel = definePanel({
  slots: [pdfCompressScreen, pdfCompressRun],
});
