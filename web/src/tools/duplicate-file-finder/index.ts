import { defineTool } from "../../domain/tool-definition";
import { duplicateFinderFields, duplicateFinderWizard } from "./rules-wizard";

export const duplicateFinderTool = defineTool({
  id: "duplicate_file_finder",
  catalogue: {
    subtitle: "Find and clean up duplicate files across folders.",
    section: "system",
    icon: "split-all-pages",
    activityRowsPlain: true,
  },
  panel: async () => (await import("./panel")).duplicateFinderPanel,
  wizard: duplicateFinderWizard,
  fields: duplicateFinderFields,
});
