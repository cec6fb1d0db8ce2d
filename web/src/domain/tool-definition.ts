// What one tool brings to the page: its id, its catalogue row, its wizard row and its fields of the
// record, and its panel (the wizard slots its screen and its run fill, the handlers of its own
// controls), loaded when the panel first opens. Each tool declares one in
// web/src/tools/<tool>/index.ts and its panel in panel.ts beside it; web/src/tools/index.ts lists them.
import type { AppState } from "./app-state";
import { useCatalogueTools, type CatalogueTool } from "./catalogue";
import type { ActionEvent, ActionHandler } from "./page-controller";
import { useToolRecords } from "./wizard";
import { useWizardConfigs, type ToolWizardRow } from "./wizard-config";
import { addWizardSlots, joinSlots, type WizardSlots } from "./wizard-slots";
import type { ToolWizardState } from "./wizard-state";

export type ActionTable = Readonly<Record<string, { handler: ActionHandler; on?: ActionEvent }>>;

// R is the tool's record: the frame's fields and the tool's own.
export interface ToolPanel<R extends ToolWizardState = ToolWizardState> {
  // The slots its screen and its run fill, joined in this order.
  readonly slots: readonly WizardSlots<R>[];
  readonly actions?: ActionTable;
  // After each render: what markup does not carry (field values, say).
  afterRender?(root: ParentNode, state: AppState): void;
}

export interface ToolDefinition<R extends ToolWizardState = ToolWizardState> {
  readonly id: string;
  readonly catalogue: Omit<CatalogueTool, "id">;
  // The panel's code, a chunk of its own: the first screen never waits for it.
  panel(): Promise<ToolPanel<R>>;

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

// A tool's panel, its record type checked where it is written.
export function definePanel<R extends ToolWizardState>(panel: ToolPanel<R>): ToolPanel<R> {
  return panel;
}

export interface ToolActions {
  readonly id: string;
  readonly actions?: ActionTable;
}

// Every tool's own handlers. An action that several tools declare (the edit tools share their
// controls) goes to the handler of the tool the element names in data-tool-id.
export function toolActions(tools: readonly ToolActions[]): ActionTable {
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

// The catalogue rows, configuration rows and record parts the page reads, handed in once before
// the first render; the panels' loaders for loadToolPanel, no panel loaded yet.
let panelLoaders = new Map<string, () => Promise<ToolPanel>>();
let loadingPanels = new Map<string, Promise<void>>();
let loadedPanels = new Map<string, ToolPanel>();

export function useToolSetUp(tools: readonly ToolDefinition[]): void {
  useCatalogueTools(tools.map((tool) => ({ id: tool.id, ...tool.catalogue })));
  useWizardConfigs(tools.map((tool) => ({ toolId: tool.id, ...tool.wizard })));
  useToolRecords(tools.map((tool) => ({ toolId: tool.id, fields: tool.fields, initialRecord: tool.initialRecord })));
  panelLoaders = new Map(tools.map((tool) => [tool.id, () => tool.panel()]));
  loadingPanels = new Map();
  loadedPanels = new Map();
}

// True once the tool's panel is in (or for an id no tool has: nothing is to come).
export function isToolPanelLoaded(toolId: string): boolean {
  return loadedPanels.has(toolId) || !panelLoaders.has(toolId);
}

// Loads the tool's panel once and hands its slots to the wizard; a failed load may be tried again.
export function loadToolPanel(toolId: string): Promise<void> {
  const loader = panelLoaders.get(toolId);
  if (!loader || loadedPanels.has(toolId)) {
    return Promise.resolve();
  }
  let loading = loadingPanels.get(toolId);
  if (!loading) {
    loading = loader().then(
      (panel) => {
        loadedPanels.set(toolId, panel);
        addWizardSlots(toolId, joinSlots(...panel.slots));
        loadingPanels.delete(toolId);
      },
      (failure: unknown) => {
        loadingPanels.delete(toolId);
        throw failure;
      },
    );
    loadingPanels.set(toolId, loading);
  }
  return loading;
}

// The handlers of the panels loaded so far.
export function loadedToolActions(): ActionTable {
  return toolActions([...loadedPanels].map(([id, panel]) => ({ id, actions: panel.actions })));
}

// The loaded panels' work after a render.
export function afterToolRenders(root: ParentNode, state: AppState): void {
  for (const panel of loadedPanels.values()) {
    panel.afterRender?.(root, state);
  }
}
