import { duplicateFinderActions } from "./actions";
import { defineTool } from "../../domain/tool-definition";
import { duplicateFinderScreen } from "./screen";
import { duplicateFinderFields, duplicateFinderSetUp, duplicateFinderWizard } from "./rules-wizard";
import { duplicateFinderRun } from "./screen-run";

export const duplicateFinderTool = defineTool({
  id: "duplicate_file_finder",
  catalogue: {
    subtitle: "Find and clean up duplicate files across folders.",
    section: "system",
    icon: "split-all-pages",
    activityRowsPlain: true,
  },
  slots: [duplicateFinderScreen, duplicateFinderSetUp, duplicateFinderRun],
  actions: duplicateFinderActions,
  wizard: duplicateFinderWizard,
  fields: duplicateFinderFields,
});
