import type { ToolDefinition } from "../../domain/tool-definition";
import { audioConvertHooks } from "../../ui/tools/media-hooks";
import { audioConvertFields, audioConvertInitialRecord, audioConvertWizard } from "./rules-wizard";
import { audioConvertActions } from "./actions";
import { audioConvertRun } from "./screen-run";

export const audioConvertTool: ToolDefinition = {
  id: "audio_convert",
  hooks: { ...audioConvertHooks, ...audioConvertRun },
  actions: audioConvertActions,
  wizard: audioConvertWizard,
  fields: audioConvertFields,
  initialRecord: audioConvertInitialRecord,
};
