import type { ToolDefinition } from "../../domain/tool-definition";
import { audioEditHooks } from "../../ui/tools/media-hooks";
import { audioEditFields, audioEditInitialRecord, audioEditWizard } from "./rules-wizard";

export const audioEditTool: ToolDefinition = {
  id: "audio_edit",
  hooks: audioEditHooks,
  wizard: audioEditWizard,
  fields: audioEditFields,
  initialRecord: audioEditInitialRecord,
};
