import type { ToolDefinition } from "../../domain/tool-definition";
import { duplicateFinderHooks } from "../../ui/tools/duplicate-finder";

export const duplicateFinderTool: ToolDefinition = { id: "duplicate_file_finder", hooks: duplicateFinderHooks };
