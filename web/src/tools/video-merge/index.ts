import type { ToolDefinition } from "../../domain/tool-definition";
import { videoMergeHooks } from "../../ui/tools/media-hooks";
import { videoMergeActions } from "./actions";
import { videoMergeRun } from "./screen-run";

export const videoMergeTool: ToolDefinition = { id: "video_merge", hooks: { ...videoMergeHooks, ...videoMergeRun }, actions: videoMergeActions };
