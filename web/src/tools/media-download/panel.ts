// The tool's panel: what its screens, its run and its controls bring, loaded when it first opens.
import { definePanel } from "../../domain/tool-definition";
import { mediaDownloadActions } from "./actions";
import { mediaDownloadScreen } from "./screen";
import { mediaDownloadSetUp } from "./rules-wizard";
import { mediaDownloadRun } from "./screen-run";

export const mediaDownloadPanel = definePanel({
  slots: [mediaDownloadScreen, mediaDownloadSetUp, mediaDownloadRun],
  actions: mediaDownloadActions,
});
