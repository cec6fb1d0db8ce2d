import type { ToolDefinition } from "../../domain/tool-definition";
import { audioEditHooks } from "../../ui/tools/media-hooks";

export const audioEditTool: ToolDefinition = { id: "audio_edit", hooks: audioEditHooks };
