// What one tool brings to the page: its id, the wizard rules of its own screen and the handlers
// of its own controls. Each tool
// declares one in web/src/tools/<tool>/index.ts; web/src/tools/index.ts lists them.
import type { ActionEvent, ActionHandler } from "./page-controller";
import type { WizardHooks } from "./wizard-hooks";

export type ActionTable = Readonly<Record<string, { handler: ActionHandler; on?: ActionEvent }>>;

export interface ToolDefinition {
  readonly id: string;
  readonly hooks: WizardHooks;
  readonly actions?: ActionTable;
}

// The hook table the wizard reads, by tool id.
export function hookTable(tools: readonly ToolDefinition[]): Readonly<Record<string, WizardHooks>> {
  return Object.fromEntries(tools.map((tool) => [tool.id, tool.hooks]));
}

// Every tool's own handlers, in the list's order.
export function toolActions(tools: readonly ToolDefinition[]): ActionTable {
  return Object.assign({}, ...tools.map((tool) => tool.actions ?? {}));
}
