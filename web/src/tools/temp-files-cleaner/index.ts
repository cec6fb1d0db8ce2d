import { tempCleanerActions } from "./actions";
import { defineTool } from "../../domain/tool-definition";
import { tempCleanerScreen } from "./screen";
import { tempCleanerFields, tempCleanerInitialRecord, tempCleanerSetUp, tempCleanerWizard } from "./rules-wizard";
import { tempCleanerRun } from "./screen-run";

export const tempCleanerTool = defineTool({
  id: "temp_files_cleaner",
  catalogue: {
    subtitle: "Scan and clean up temporary files and caches.",
    section: "system",
    icon: "trash-can",
  },
  slots: [tempCleanerScreen, tempCleanerSetUp, tempCleanerRun],
  actions: tempCleanerActions,
  wizard: tempCleanerWizard,
  fields: tempCleanerFields,
  initialRecord: tempCleanerInitialRecord,
});
