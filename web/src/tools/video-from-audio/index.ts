import type { ToolDefinition } from "../../domain/tool-definition";
import { videoFromAudioHooks } from "../../ui/tools/media-hooks";
import { videoFromAudioFields, videoFromAudioWizard } from "./rules-wizard";
import { videoFromAudioActions } from "./actions";
import { videoFromAudioRun } from "./screen-run";

export const videoFromAudioTool: ToolDefinition = {
  id: "video_from_audio",
  hooks: { ...videoFromAudioHooks, ...videoFromAudioRun },
  actions: videoFromAudioActions,
  wizard: videoFromAudioWizard,
  fields: videoFromAudioFields,
};
