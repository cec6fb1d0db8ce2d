import { defineTool } from "../../domain/tool-definition";
import { videoEditHooks } from "./screen";
import { videoEditFields, videoEditInitialRecord, videoEditSetUpHooks, videoEditWizard } from "./rules-wizard";
import { videoEditActions } from "./actions";
import { videoEditRun } from "./screen-run";

export const videoEditTool = defineTool({
  id: "video_edit",
  catalogue: {
    subtitle: "Apply repeated video edits safely.",
    section: "video",
    icon: "scissors",
    dashboard: [
      { list: "feature", position: 1, title: "Start editing videos", icon: "play" },
      { list: "video", position: 1, title: "Edit video files", subtitle: "Trim, resize, and effects", icon: "scissors" },
    ],
  },
  hooks: { ...videoEditHooks, ...videoEditSetUpHooks, ...videoEditRun },
  actions: videoEditActions,
  wizard: videoEditWizard,
  fields: videoEditFields,
  initialRecord: videoEditInitialRecord,
});
