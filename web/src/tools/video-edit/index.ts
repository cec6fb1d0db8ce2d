import type { ToolDefinition } from "../../domain/tool-definition";
import { videoEditHooks } from "../../ui/tools/media-hooks";
import { videoEditActions } from "./actions";
import { videoEditRun } from "./screen-run";

export const videoEditTool: ToolDefinition = { id: "video_edit", hooks: { ...videoEditHooks, ...videoEditRun }, actions: videoEditActions };
