import { tempCleanerActions } from "./actions";
import type { ToolDefinition } from "../../domain/tool-definition";
import { tempCleanerHooks } from "./screen";
import { tempCleanerFields, tempCleanerInitialRecord, tempCleanerSetUpHooks, tempCleanerWizard } from "./rules-wizard";
import { tempCleanerRun } from "./screen-run";

export const tempCleanerTool: ToolDefinition = {
  id: "temp_files_cleaner",
  hooks: { ...tempCleanerHooks, ...tempCleanerSetUpHooks, ...tempCleanerRun },
  actions: tempCleanerActions,
  wizard: tempCleanerWizard,
  fields: tempCleanerFields,
  initialRecord: tempCleanerInitialRecord,
};
