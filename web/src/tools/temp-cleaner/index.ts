import { tempCleanerActions } from "./actions";
import type { ToolDefinition } from "../../domain/tool-definition";
import { tempCleanerHooks } from "./screen";

export const tempCleanerTool: ToolDefinition = { id: "temp_files_cleaner", hooks: tempCleanerHooks, actions: tempCleanerActions };
