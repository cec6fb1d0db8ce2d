import { combineOrderFields } from "../../domain/combine-order";
import { defineTool } from "../../domain/tool-definition";
import { videoMergeFields, videoMergeWizard } from "./rules-wizard";

export const videoMergeTool = defineTool({
  id: "video_merge",
  catalogue: {
    subtitle: "Join clips in order.",
    section: "video",
    icon: "git-merge",
  },
  panel: async () => (await import("./panel")).videoMergePanel,
  wizard: videoMergeWizard,
  fields: () => ({ ...combineOrderFields(), ...videoMergeFields() }),
});
