import type { ToolDefinition } from "../../domain/tool-definition";
import { audioConvertHooks } from "../../ui/tools/media-hooks";
import { audioConvertFields, audioConvertInitialRecord, audioConvertWizard } from "./rules-wizard";

export const audioConvertTool: ToolDefinition = {
  id: "audio_convert",
  hooks: audioConvertHooks,
  wizard: audioConvertWizard,
  fields: audioConvertFields,
  initialRecord: audioConvertInitialRecord,
};
