import { combineOrderFields } from "../../domain/combine-order";
import { defineTool } from "../../domain/tool-definition";
import { videoMergeScreen } from "./screen";
import { videoMergeFields, videoMergeWizard } from "./rules-wizard";
import { videoMergeActions } from "./actions";
import { videoMergeRun } from "./screen-run";
import { videoCombineProfile } from "./rules";
import { combineOrderActions } from "../../actions/combine-order-actions";

export const videoMergeTool = defineTool({
  id: "video_merge",
  catalogue: {
    subtitle: "Join clips in order.",
    section: "video",
    icon: "git-merge",
  },
  slots: [videoMergeScreen, videoMergeRun],
  actions: { ...combineOrderActions(videoCombineProfile), ...videoMergeActions },
  wizard: videoMergeWizard,
  fields: () => ({ ...combineOrderFields(), ...videoMergeFields() }),
});
