import type { ToolDefinition } from "../../domain/tool-definition";
import { audioEditHooks } from "../../ui/tools/media-hooks";
import { audioEditFields, audioEditInitialRecord, audioEditWizard } from "./rules-wizard";
import { audioEditActions } from "./actions";
import { audioEditRun } from "./screen-run";

export const audioEditTool: ToolDefinition = {
  id: "audio_edit",
  hooks: { ...audioEditHooks, ...audioEditRun },
  actions: audioEditActions,
  wizard: audioEditWizard,
  fields: audioEditFields,
  initialRecord: audioEditInitialRecord,
};
