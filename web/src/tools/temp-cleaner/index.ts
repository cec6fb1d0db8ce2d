import type { ToolDefinition } from "../../domain/tool-definition";
import { tempCleanerHooks } from "../../ui/tools/temp-cleaner";

export const tempCleanerTool: ToolDefinition = { id: "temp_files_cleaner", hooks: tempCleanerHooks };
