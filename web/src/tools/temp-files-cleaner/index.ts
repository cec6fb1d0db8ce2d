import { tempCleanerActions } from "./actions";
import { defineTool } from "../../domain/tool-definition";
import { tempCleanerScreen } from "./screen";
import { tempCleanerFields, tempCleanerInitialRecord, tempCleanerSetUp, tempCleanerWizard } from "./rules-wizard";
import { tempCleanerRun } from "./screen-run";

export const tempCleanerTool = defineTool({
  id: "temp_files_cleaner",
  catalogue: {
    title: "Temporary Files Cleaner",
    subtitle: "Scan and clean up temporary files and caches.",
    section: "system",
    sourcePanel: "TEMP_FILES_CLEANER",
    icon: "trash-can",
    helperFree: true,
  },
  slots: [tempCleanerScreen, tempCleanerSetUp, tempCleanerRun],
  actions: tempCleanerActions,
  wizard: tempCleanerWizard,
  fields: tempCleanerFields,
  initialRecord: tempCleanerInitialRecord,
});
