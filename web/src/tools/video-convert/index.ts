import { defineTool } from "../../domain/tool-definition";
import { videoConvertFields, videoConvertInitialRecord, videoConvertWizard } from "./rules-wizard";

export const videoConvertTool = defineTool({
  id: "video_convert",
  catalogue: {
    subtitle: "Create smaller or compatible videos.",
    section: "video",
    icon: "refresh-cw",
    dashboard: [
      { list: "feature", position: 2, title: "Convert videos", icon: "refresh-cw" },
      { list: "video", position: 2, title: "Convert video files", subtitle: "Change format and resolution", icon: "refresh-cw" },
    ],
  },
  panel: async () => (await import("./panel")).videoConvertPanel,
  wizard: videoConvertWizard,
  fields: videoConvertFields,
  initialRecord: videoConvertInitialRecord,
});
