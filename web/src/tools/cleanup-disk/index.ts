import { defineTool } from "../../domain/tool-definition";
import { cleanupDiskFields, cleanupDiskWizard } from "./rules-wizard";

export const cleanupDiskTool = defineTool({
  id: "cleanup_disk",
  catalogue: {
    subtitle: "Find large files and folders, then reclaim space.",
    section: "system",
    icon: "search",
    activityRowsPlain: true,
  },
  panel: async () => (await import("./panel")).cleanupDiskPanel,
  wizard: cleanupDiskWizard,
  fields: cleanupDiskFields,
});
