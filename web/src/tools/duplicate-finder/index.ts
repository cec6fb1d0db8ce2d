import { duplicateFinderActions } from "./actions";
import type { ToolDefinition } from "../../domain/tool-definition";
import { duplicateFinderHooks } from "./screen";

export const duplicateFinderTool: ToolDefinition = { id: "duplicate_file_finder", hooks: duplicateFinderHooks, actions: duplicateFinderActions };
