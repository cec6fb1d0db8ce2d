import type { ToolDefinition } from "../../domain/tool-definition";
import { videoFromAudioHooks } from "../../ui/tools/media-hooks";

export const videoFromAudioTool: ToolDefinition = { id: "video_from_audio", hooks: videoFromAudioHooks };
