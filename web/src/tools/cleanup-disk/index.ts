import { cleanupDiskActions } from "./actions";
import type { ToolDefinition } from "../../domain/tool-definition";
import { cleanupDiskHooks } from "./screen";

export const cleanupDiskTool: ToolDefinition = { id: "cleanup_disk", hooks: cleanupDiskHooks, actions: cleanupDiskActions };
