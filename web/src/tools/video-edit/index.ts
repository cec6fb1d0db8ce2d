import { defineTool } from "../../domain/tool-definition";
import { videoEditScreen } from "./screen";
import { videoEditFields, videoEditInitialRecord, videoEditSetUp, videoEditWizard } from "./rules-wizard";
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
  slots: [videoEditScreen, videoEditSetUp, videoEditRun],
  actions: videoEditActions,
  wizard: videoEditWizard,
  fields: videoEditFields,
  initialRecord: videoEditInitialRecord,
});
