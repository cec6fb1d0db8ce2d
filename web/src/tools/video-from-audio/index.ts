import type { ToolDefinition } from "../../domain/tool-definition";
import { videoFromAudioHooks } from "../../ui/tools/media-hooks";
import { videoFromAudioFields, videoFromAudioWizard } from "./rules-wizard";

export const videoFromAudioTool: ToolDefinition = {
  id: "video_from_audio",
  hooks: videoFromAudioHooks,
  wizard: videoFromAudioWizard,
  fields: videoFromAudioFields,
};
