import { defineTool } from "../../domain/tool-definition";
import { videoEditFields, videoEditInitialRecord, videoEditWizard } from "./rules-wizard";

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
  panel: async () => (await import("./panel")).videoEditPanel,
  wizard: videoEditWizard,
  fields: videoEditFields,
  initialRecord: videoEditInitialRecord,
});
