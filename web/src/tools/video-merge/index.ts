import { combineOrderFields } from "../../domain/combine-order";
import type { ToolDefinition } from "../../domain/tool-definition";
import { videoMergeHooks } from "../../ui/tools/media-hooks";
import { videoMergeFields, videoMergeWizard } from "./rules-wizard";

export const videoMergeTool: ToolDefinition = {
  id: "video_merge",
  hooks: videoMergeHooks,
  wizard: videoMergeWizard,
  fields: () => ({ ...combineOrderFields(), ...videoMergeFields() }),
};
