import { defineTool } from "../../domain/tool-definition";
import { audioEditFields, audioEditInitialRecord, audioEditWizard } from "./rules-wizard";

export const audioEditTool = defineTool({
  id: "audio_edit",
  catalogue: {
    subtitle: "Trim, normalize, and adjust batches.",
    section: "audio",
    icon: "sliders-horizontal",
  },
  panel: async () => (await import("./panel")).audioEditPanel,
  wizard: audioEditWizard,
  fields: audioEditFields,
  initialRecord: audioEditInitialRecord,
});
