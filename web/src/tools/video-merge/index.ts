import type { ToolDefinition } from "../../domain/tool-definition";
import { videoMergeHooks } from "../../ui/tools/media-hooks";

export const videoMergeTool: ToolDefinition = { id: "video_merge", hooks: videoMergeHooks };
