import type { ToolDefinition } from "../../domain/tool-definition";
import { audioConvertHooks } from "../../ui/tools/media-hooks";

export const audioConvertTool: ToolDefinition = { id: "audio_convert", hooks: audioConvertHooks };
