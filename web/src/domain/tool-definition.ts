// What one tool brings to the page: its id, the wizard rules of its screen and its run, the
// handlers of its own controls, its wizard row and record fields. Each tool declares one in
// web/src/tools/<tool>/index.ts; web/src/tools/index.ts lists them.
import type { ActionEvent, ActionHandler } from "./page-controller";
import { useToolRecords, type ToolRecordParts } from "./wizard";
import { useWizardConfigs, type ToolWizardRow } from "./wizard-config";
import type { WizardHooks } from "./wizard-hooks";

export type ActionTable = Readonly<Record<string, { handler: ActionHandler; on?: ActionEvent }>>;

export interface ToolDefinition {
  readonly id: string;
  readonly hooks: WizardHooks;
  readonly actions?: ActionTable;

  // Set-up: the wizard configuration row, the tool's fields of the record with their first
  // values (every record carries them), and what a fresh record of this tool has on top.
  readonly wizard: ToolWizardRow;
  readonly fields?: ToolRecordParts["fields"];
  readonly initialRecord?: ToolRecordParts["initialRecord"];
}

// The hook table the wizard reads, by tool id.
export function hookTable(tools: readonly ToolDefinition[]): Readonly<Record<string, WizardHooks>> {
  return Object.fromEntries(tools.map((tool) => [tool.id, tool.hooks]));
}

// Every tool's own handlers. An action that several tools declare (the edit tools share their
// controls) goes to the handler of the tool the element names in data-tool-id.
export function toolActions(tools: readonly Pick<ToolDefinition, "id" | "actions">[]): ActionTable {
  const owners = new Map<string, Array<{ toolId: string; entry: ActionTable[string] }>>();
  for (const tool of tools) {
    for (const [name, entry] of Object.entries(tool.actions ?? {})) {
      owners.set(name, [...(owners.get(name) ?? []), { toolId: tool.id, entry }]);
    }
  }
  return Object.fromEntries(
    [...owners].map(([name, declared]) => {
      if (declared.length === 1) {
        return [name, declared[0].entry];
      }
      const handlers = new Map(declared.map((owner) => [owner.toolId, owner.entry.handler]));
      const handler: ActionHandler = (element, event, controller) => handlers.get(element.dataset.toolId ?? "")?.(element, event, controller);
      return [name, { handler, on: declared[0].entry.on }];
    }),
  );
}

// The configuration rows and the record parts the wizard reads, handed in once.
export function useToolSetUp(tools: readonly ToolDefinition[]): void {
  useWizardConfigs(tools.map((tool) => ({ toolId: tool.id, ...tool.wizard })));
  useToolRecords(tools.map((tool) => ({ toolId: tool.id, fields: tool.fields, initialRecord: tool.initialRecord })));
}
