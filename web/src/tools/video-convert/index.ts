import type { ToolDefinition } from "../../domain/tool-definition";
import { videoConvertHooks } from "../../ui/tools/media-hooks";
import { videoConvertFields, videoConvertInitialRecord, videoConvertWizard } from "./rules-wizard";
import { videoConvertActions } from "./actions";
import { videoConvertRun } from "./screen-run";

export const videoConvertTool: ToolDefinition = {
  id: "video_convert",
  hooks: { ...videoConvertHooks, ...videoConvertRun },
  actions: videoConvertActions,
  wizard: videoConvertWizard,
  fields: videoConvertFields,
  initialRecord: videoConvertInitialRecord,
};
