import type { ToolDefinition } from "../../domain/tool-definition";
import { cleanupDiskActions } from "./actions";
import { cleanupDiskHooks } from "./screen";
import { cleanupDiskRun } from "./screen-run";

export const cleanupDiskTool: ToolDefinition = { id: "cleanup_disk", hooks: { ...cleanupDiskHooks, ...cleanupDiskRun }, actions: cleanupDiskActions };
