// What one tool brings to the page: its id, its catalogue row, the wizard slots its screen and
// its run fill, the handlers of its own controls, its wizard row and its fields of the record. Each
// tool declares one in web/src/tools/<tool>/index.ts; web/src/tools/index.ts lists them.
import type { AppState } from "./app-state";
import { useCatalogueTools, type CatalogueTool } from "./catalogue";
import type { ActionEvent, ActionHandler } from "./page-controller";
import { useToolRecords } from "./wizard";
import { useWizardConfigs, type ToolWizardRow } from "./wizard-config";
import { joinSlots, useWizardSlots, type WizardSlots } from "./wizard-slots";
import type { ToolWizardState } from "./wizard-state";

export type ActionTable = Readonly<Record<string, { handler: ActionHandler; on?: ActionEvent }>>;

// R is the tool's record: the frame's fields and the tool's own.
export interface ToolDefinition<R extends ToolWizardState = ToolWizardState> {
  readonly id: string;
  readonly catalogue: Omit<CatalogueTool, "id">;
  // The slots its screen and its run fill, joined in this order.
  readonly slots: readonly WizardSlots<R>[];
  readonly actions?: ActionTable;
  // After each render: what markup does not carry (field values, say).
  afterRender?(root: ParentNode, state: AppState): void;

  // Set-up: the wizard configuration row, the tool's own fields of its records with their first
  // values, and what a fresh record has on top of them.
  readonly wizard: ToolWizardRow;
  fields?(): Partial<R>;
  initialRecord?(): Partial<R>;
}

// A tool's definition as the list holds it, its record type checked where it is written.
export function defineTool<R extends ToolWizardState>(definition: ToolDefinition<R>): ToolDefinition {
  return definition;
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

// The catalogue rows, slot table, configuration rows and record parts the page reads, handed
// in once before the first render.
export function useToolSetUp(tools: readonly ToolDefinition[]): void {
  useCatalogueTools(tools.map((tool) => ({ id: tool.id, ...tool.catalogue })));
  useWizardSlots(Object.fromEntries(tools.map((tool) => [tool.id, joinSlots(...tool.slots)])));
  useWizardConfigs(tools.map((tool) => ({ toolId: tool.id, ...tool.wizard })));
  useToolRecords(tools.map((tool) => ({ toolId: tool.id, fields: tool.fields, initialRecord: tool.initialRecord })));
}

// Every tool's work after a render.
export function afterToolRenders(tools: readonly ToolDefinition[]): (root: ParentNode, state: AppState) => void {
  return (root, state) => {
    for (const tool of tools) {
      tool.afterRender?.(root, state);
    }
  };
}
