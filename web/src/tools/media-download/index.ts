import { mediaDownloadActions } from "./actions";
import type { ToolDefinition } from "../../domain/tool-definition";
import { mediaDownloadHooks } from "./screen";
import { mediaDownloadFields, mediaDownloadInitialRecord, mediaDownloadSetUpHooks, mediaDownloadWizard } from "./rules-wizard";
import { mediaDownloadRun } from "./screen-run";

export const mediaDownloadTool: ToolDefinition = {
  id: "media_download",
  hooks: { ...mediaDownloadHooks, ...mediaDownloadSetUpHooks, ...mediaDownloadRun },
  actions: mediaDownloadActions,
  wizard: mediaDownloadWizard,
  fields: mediaDownloadFields,
  initialRecord: mediaDownloadInitialRecord,
};
