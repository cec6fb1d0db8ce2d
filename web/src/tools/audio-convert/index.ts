import { defineTool } from "../../domain/tool-definition";
import { audioConvertFields, audioConvertInitialRecord, audioConvertWizard } from "./rules-wizard";

export const audioConvertTool = defineTool({
  id: "audio_convert",
  catalogue: {
    subtitle: "Make audio work where you need it.",
    section: "audio",
    icon: "audio-waveform",
  },
  panel: async () => (await import("./panel")).audioConvertPanel,
  wizard: audioConvertWizard,
  fields: audioConvertFields,
  initialRecord: audioConvertInitialRecord,
});
