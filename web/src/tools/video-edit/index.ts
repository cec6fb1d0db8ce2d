import type { ToolDefinition } from "../../domain/tool-definition";
import { videoEditHooks } from "../../ui/tools/media-hooks";
import { videoEditFields, videoEditInitialRecord, videoEditSetUpHooks, videoEditWizard } from "./rules-wizard";

export const videoEditTool: ToolDefinition = {
  id: "video_edit",
  hooks: { ...videoEditHooks, ...videoEditSetUpHooks },
  wizard: videoEditWizard,
  fields: videoEditFields,
  initialRecord: videoEditInitialRecord,
};
