import { cleanupDiskActions } from "./actions";
import type { ToolDefinition } from "../../domain/tool-definition";
import { cleanupDiskHooks } from "./screen";
import { cleanupDiskFields, cleanupDiskSetUpHooks, cleanupDiskWizard } from "./rules-wizard";

export const cleanupDiskTool: ToolDefinition = {
  id: "cleanup_disk",
  hooks: { ...cleanupDiskHooks, ...cleanupDiskSetUpHooks },
  actions: cleanupDiskActions,
  wizard: cleanupDiskWizard,
  fields: cleanupDiskFields,
};
