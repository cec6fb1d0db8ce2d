import { duplicateFinderActions } from "./actions";
import type { ToolDefinition } from "../../domain/tool-definition";
import { duplicateFinderHooks } from "./screen";
import { duplicateFinderFields, duplicateFinderSetUpHooks, duplicateFinderWizard } from "./rules-wizard";
import { duplicateFinderRun } from "./screen-run";

export const duplicateFinderTool: ToolDefinition = {
  id: "duplicate_file_finder",
  hooks: { ...duplicateFinderHooks, ...duplicateFinderSetUpHooks, ...duplicateFinderRun },
  actions: duplicateFinderActions,
  wizard: duplicateFinderWizard,
  fields: duplicateFinderFields,
};
