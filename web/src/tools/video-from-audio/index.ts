import { defineTool } from "../../domain/tool-definition";
import { videoFromAudioScreen } from "./screen";
import { videoFromAudioFields, videoFromAudioWizard } from "./rules-wizard";
import { videoFromAudioActions } from "./actions";
import { videoFromAudioRun } from "./screen-run";

export const videoFromAudioTool = defineTool({
  id: "video_from_audio",
  catalogue: {
    subtitle: "Pair audio with images or artwork.",
    section: "video",
    icon: "video",
  },
  slots: [videoFromAudioScreen, videoFromAudioRun],
  actions: videoFromAudioActions,
  wizard: videoFromAudioWizard,
  fields: videoFromAudioFields,
});
