import { cleanupDiskActions } from "./actions";
import { defineTool } from "../../domain/tool-definition";
import { cleanupDiskScreen } from "./screen";
import { cleanupDiskFields, cleanupDiskSetUp, cleanupDiskWizard } from "./rules-wizard";
import { cleanupDiskRun } from "./screen-run";

export const cleanupDiskTool = defineTool({
  id: "cleanup_disk",
  catalogue: {
    subtitle: "Find large files and folders, then reclaim space.",
    section: "system",
    icon: "search",
    activityRowsPlain: true,
  },
  slots: [cleanupDiskScreen, cleanupDiskSetUp, cleanupDiskRun],
  actions: cleanupDiskActions,
  wizard: cleanupDiskWizard,
  fields: cleanupDiskFields,
});
