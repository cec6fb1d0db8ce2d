import { cleanupDiskActions } from "./actions";
import type { ToolDefinition } from "../../domain/tool-definition";
import { cleanupDiskHooks } from "./screen";
import { cleanupDiskFields, cleanupDiskSetUpHooks, cleanupDiskWizard } from "./rules-wizard";
import { cleanupDiskRun } from "./screen-run";

export const cleanupDiskTool: ToolDefinition = {
  id: "cleanup_disk",
  hooks: { ...cleanupDiskHooks, ...cleanupDiskSetUpHooks, ...cleanupDiskRun },
  actions: cleanupDiskActions,
  wizard: cleanupDiskWizard,
  fields: cleanupDiskFields,
};
