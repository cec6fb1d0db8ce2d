// What one tool brings to the page: its id and the wizard rules of its own screen. Each tool
// declares one in web/src/tools/<tool>/index.ts; web/src/tools/index.ts lists them.
import type { WizardHooks } from "./wizard-hooks";

export interface ToolDefinition {
  readonly id: string;
  readonly hooks: WizardHooks;
}

// The hook table the wizard reads, by tool id.
export function hookTable(tools: readonly ToolDefinition[]): Readonly<Record<string, WizardHooks>> {
  return Object.fromEntries(tools.map((tool) => [tool.id, tool.hooks]));
}
