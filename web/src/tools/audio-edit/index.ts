import { defineTool } from "../../domain/tool-definition";
import { audioEditScreen } from "./screen";
import { audioEditFields, audioEditInitialRecord, audioEditWizard } from "./rules-wizard";
import { audioEditActions } from "./actions";
import { audioEditRun } from "./screen-run";

export const audioEditTool = defineTool({
  id: "audio_edit",
  catalogue: {
    subtitle: "Trim, normalize, and adjust batches.",
    section: "audio",
    icon: "sliders-horizontal",
  },
  slots: [audioEditScreen, audioEditRun],
  actions: audioEditActions,
  wizard: audioEditWizard,
  fields: audioEditFields,
  initialRecord: audioEditInitialRecord,
});
