import { defineTool } from "../../domain/tool-definition";
import { mediaDownloadFields, mediaDownloadInitialRecord, mediaDownloadWizard } from "./rules-wizard";

export const mediaDownloadTool = defineTool({
  id: "media_download",
  catalogue: {
    subtitle: "Save media links to your computer.",
    section: "media",
    icon: "download",
    dashboard: [
      { list: "video", position: 3, title: "Download video files", subtitle: "Save videos from links you paste", icon: "download" },
    ],
  },
  panel: async () => (await import("./panel")).mediaDownloadPanel,
  wizard: mediaDownloadWizard,
  fields: mediaDownloadFields,
  initialRecord: mediaDownloadInitialRecord,
});
