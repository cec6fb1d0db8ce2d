import { duplicateFinderActions } from "./actions";
import { defineTool } from "../../domain/tool-definition";
import { duplicateFinderHooks } from "./screen";
import { duplicateFinderFields, duplicateFinderSetUpHooks, duplicateFinderWizard } from "./rules-wizard";
import { duplicateFinderRun } from "./screen-run";

export const duplicateFinderTool = defineTool({
  id: "duplicate_file_finder",
  catalogue: {
    subtitle: "Find and clean up duplicate files across folders.",
    section: "system",
    icon: "split-all-pages",
    activityRowsPlain: true,
  },
  hooks: { ...duplicateFinderHooks, ...duplicateFinderSetUpHooks, ...duplicateFinderRun },
  actions: duplicateFinderActions,
  wizard: duplicateFinderWizard,
  fields: duplicateFinderFields,
});
