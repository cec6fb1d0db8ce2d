import type { ToolDefinition } from "../../domain/tool-definition";
import { videoConvertHooks } from "../../ui/tools/media-hooks";
import { videoConvertFields, videoConvertInitialRecord, videoConvertWizard } from "./rules-wizard";

export const videoConvertTool: ToolDefinition = {
  id: "video_convert",
  hooks: videoConvertHooks,
  wizard: videoConvertWizard,
  fields: videoConvertFields,
  initialRecord: videoConvertInitialRecord,
};
