import type { ToolDefinition } from "../../domain/tool-definition";
import { videoEditHooks } from "../../ui/tools/media-hooks";
import { videoEditFields, videoEditInitialRecord, videoEditSetUpHooks, videoEditWizard } from "./rules-wizard";
import { videoEditActions } from "./actions";
import { videoEditRun } from "./screen-run";

export const videoEditTool: ToolDefinition = {
  id: "video_edit",
  hooks: { ...videoEditHooks, ...videoEditSetUpHooks, ...videoEditRun },
  actions: videoEditActions,
  wizard: videoEditWizard,
  fields: videoEditFields,
  initialRecord: videoEditInitialRecord,
};
