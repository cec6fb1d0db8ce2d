import { defineTool } from "../../domain/tool-definition";
import { audioConvertScreen } from "./screen";
import { audioConvertFields, audioConvertInitialRecord, audioConvertWizard } from "./rules-wizard";
import { audioConvertActions } from "./actions";
import { audioConvertRun } from "./screen-run";

export const audioConvertTool = defineTool({
  id: "audio_convert",
  catalogue: {
    subtitle: "Make audio work where you need it.",
    section: "audio",
    icon: "audio-waveform",
  },
  slots: [audioConvertScreen, audioConvertRun],
  actions: audioConvertActions,
  wizard: audioConvertWizard,
  fields: audioConvertFields,
  initialRecord: audioConvertInitialRecord,
});
