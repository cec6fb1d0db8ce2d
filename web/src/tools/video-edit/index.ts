import type { ToolDefinition } from "../../domain/tool-definition";
import { videoEditHooks } from "../../ui/tools/media-hooks";

export const videoEditTool: ToolDefinition = { id: "video_edit", hooks: videoEditHooks };
