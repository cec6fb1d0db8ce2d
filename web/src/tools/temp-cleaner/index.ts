import type { ToolDefinition } from "../../domain/tool-definition";
import { tempCleanerActions } from "./actions";
import { tempCleanerHooks } from "./screen";
import { tempCleanerRun } from "./screen-run";

export const tempCleanerTool: ToolDefinition = { id: "temp_files_cleaner", hooks: { ...tempCleanerHooks, ...tempCleanerRun }, actions: tempCleanerActions };
