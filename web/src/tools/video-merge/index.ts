import { combineOrderFields } from "../../domain/combine-order";
import type { ToolDefinition } from "../../domain/tool-definition";
import { videoMergeHooks } from "../../ui/tools/media-hooks";
import { videoMergeFields, videoMergeWizard } from "./rules-wizard";
import { videoMergeActions } from "./actions";
import { videoMergeRun } from "./screen-run";

export const videoMergeTool: ToolDefinition = {
  id: "video_merge",
  hooks: { ...videoMergeHooks, ...videoMergeRun },
  actions: videoMergeActions,
  wizard: videoMergeWizard,
  fields: () => ({ ...combineOrderFields(), ...videoMergeFields() }),
};
