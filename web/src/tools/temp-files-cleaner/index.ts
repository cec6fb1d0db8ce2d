import { defineTool } from "../../domain/tool-definition";
import { tempCleanerFields, tempCleanerWizard } from "./rules-wizard";

export const tempCleanerTool = defineTool({
  id: "temp_files_cleaner",
  catalogue: {
    subtitle: "Scan and clean up temporary files and caches.",
    section: "system",
    icon: "trash-can",
  },
  panel: async () => (await import("./panel")).tempCleanerPanel,
  wizard: tempCleanerWizard,
  fields: tempCleanerFields,
});
