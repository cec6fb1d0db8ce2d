import { tempCleanerActions } from "./actions";
import type { ToolDefinition } from "../../domain/tool-definition";
import { tempCleanerHooks } from "./screen";
import { tempCleanerFields, tempCleanerInitialRecord, tempCleanerSetUpHooks, tempCleanerWizard } from "./rules-wizard";

export const tempCleanerTool: ToolDefinition = {
  id: "temp_files_cleaner",
  hooks: { ...tempCleanerHooks, ...tempCleanerSetUpHooks },
  actions: tempCleanerActions,
  wizard: tempCleanerWizard,
  fields: tempCleanerFields,
  initialRecord: tempCleanerInitialRecord,
};
