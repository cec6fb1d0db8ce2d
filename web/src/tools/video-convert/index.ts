import type { ToolDefinition } from "../../domain/tool-definition";
import { videoConvertHooks } from "../../ui/tools/media-hooks";

export const videoConvertTool: ToolDefinition = { id: "video_convert", hooks: videoConvertHooks };
