import type { ToolDefinition } from "../../domain/tool-definition";
import { duplicateFinderActions } from "./actions";
import { duplicateFinderHooks } from "./screen";
import { duplicateFinderRun } from "./screen-run";

export const duplicateFinderTool: ToolDefinition = { id: "duplicate_file_finder", hooks: { ...duplicateFinderHooks, ...duplicateFinderRun }, actions: duplicateFinderActions };
