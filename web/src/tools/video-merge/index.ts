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
    title: "Combine Videos",
    subtitle: "Join clips in order.",
    section: "video",
    sourcePanel: "VIDEO_MERGE",
    icon: "git-merge",
    activityKind: "VideoMerge",
  },
  slots: [videoMergeScreen, videoMergeRun],
  actions: { ...combineOrderActions(videoCombineProfile), ...videoMergeActions },
  wizard: videoMergeWizard,
  fields: () => ({ ...combineOrderFields(), ...videoMergeFields() }),
});
