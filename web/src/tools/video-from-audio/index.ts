import { defineTool } from "../../domain/tool-definition";
import { videoFromAudioFields, videoFromAudioWizard } from "./rules-wizard";

export const videoFromAudioTool = defineTool({
  id: "video_from_audio",
  catalogue: {
    subtitle: "Pair audio with images or artwork.",
    section: "video",
    icon: "video",
  },
  panel: async () => (await import("./panel")).videoFromAudioPanel,
  wizard: videoFromAudioWizard,
  fields: videoFromAudioFields,
});
