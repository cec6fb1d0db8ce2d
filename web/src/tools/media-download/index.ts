import { mediaDownloadActions } from "./actions";
import { defineTool } from "../../domain/tool-definition";
import { mediaDownloadScreen } from "./screen";
import { mediaDownloadFields, mediaDownloadInitialRecord, mediaDownloadSetUp, mediaDownloadWizard } from "./rules-wizard";
import { mediaDownloadRun } from "./screen-run";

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
  slots: [mediaDownloadScreen, mediaDownloadSetUp, mediaDownloadRun],
  actions: mediaDownloadActions,
  wizard: mediaDownloadWizard,
  fields: mediaDownloadFields,
  initialRecord: mediaDownloadInitialRecord,
});
