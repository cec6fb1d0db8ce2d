import type { ToolDefinition } from "../../domain/tool-definition";
import { cleanupDiskHooks } from "../../ui/tools/cleanup-disk";

export const cleanupDiskTool: ToolDefinition = { id: "cleanup_disk", hooks: cleanupDiskHooks };
