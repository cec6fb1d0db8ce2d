// The units that draw and drive the screens, plugged into the controller. The first screen (the
// sidebar, the dashboard, Settings) is here; the wizard frame and each tool's panel load when a
// tool is first opened.
import type { PageSlots } from "./app-controller";
import { searchSidebar, toggleSection, toggleToolFavorite } from "./actions/catalogue-actions";
import { applyTheme, readStoredThemePreference, readThemePreferenceFromValues } from "./ui/theme";
import { chooseThemePreference } from "./actions/theme-actions";
import { renderActivePanel, renderToolLoading } from "./ui/panel";
import { renderSidebar } from "./ui/sidebar";
import { drawWindowedLists } from "./ui/widgets/windowed-list";
import { scanMediaBrowsers, settingsActions } from "./actions/settings-actions";
import { renderSettingsBody } from "./ui/settings/settings-screen";
import { updateActions } from "./actions/update-actions";
import { pageTools } from "./tools";
import { afterToolRenders, isToolPanelLoaded, loadedToolActions, loadToolPanel, useToolSetUp } from "./domain/tool-definition";

type ToolFrame = (typeof import("./tool-frame"))["toolFrame"];

useToolSetUp(pageTools);
let frame: ToolFrame | undefined;
// Why a tool's panel did not load, by tool id, until a load of it succeeds.
const panelFailures = new Map<string, string>();

// Loads the wizard frame once; tests load it before they make a controller.
export async function loadToolFrame(): Promise<void> {
  frame ??= (await import("./tool-frame")).toolFrame;
}

// The dashboard and Settings need neither the frame nor a panel.
const toolIds = new Set(pageTools.map((tool) => tool.id));
const isToolLoaded = (toolId: string) => !toolIds.has(toolId) || (frame !== undefined && isToolPanelLoaded(toolId));

// The page's own handlers; the frame's and each tool's come with them.
const pageActions: NonNullable<PageSlots["actions"]> = {
  "sidebar-search": { handler: searchSidebar, on: "input" },
  "toggle-section": { handler: toggleSection },
  "toggle-tool-favorite": { handler: toggleToolFavorite },
  "theme-preference": { handler: chooseThemePreference, on: "change" },
  ...settingsActions,
  ...updateActions,
};

const loadedActions = () => ({ ...pageActions, ...frame?.actions, ...loadedToolActions() });

export const pageSlots: PageSlots = {
  applyStoredTheme: () => void applyTheme(readStoredThemePreference()),
  applyThemePreference: (values) => void applyTheme(readThemePreferenceFromValues(values)),
  renderSidebar,
  renderPanel: (state) =>
    renderActivePanel(state, {
      renderSettingsBody,
      renderToolBody: (shown, toolId) =>
        frame && isToolLoaded(toolId) ? frame.renderToolBody(shown, toolId) : renderToolLoading(panelFailures.get(toolId)),
    }),
  activeWizardStep: (state, toolId) => state.toolWizardStates[toolId]?.activeStep ?? "input",
  // The controller holds a tool's job events and drops until its code is in.
  wizardJobProgress: (state, snapshot) => frame?.wizardJobProgress(state, snapshot) ?? state,
  wizardJobComplete: (state, snapshot) => frame?.wizardJobComplete(state, snapshot) ?? state,
  patchRunningCard: (root, state) => frame?.patchRunningCard(root, state) ?? "needsFullRender",
  routeDrop: (controller, paths) => frame?.routeDrop(controller, paths),
  isToolLoaded,
  warmUp: () => void loadToolFrame().catch(() => {}),
  loadTool: async (toolId) => {
    try {
      await Promise.all([loadToolFrame(), loadToolPanel(toolId)]);
      panelFailures.delete(toolId);
    } catch (failure) {
      panelFailures.set(toolId, failure instanceof Error ? failure.message : String(failure));
    }
    return loadedActions();
  },
  afterRender: (root, state) => {
    afterToolRenders(root, state);
    drawWindowedLists(root);
  },
  startBrowserScan: (controller) => void scanMediaBrowsers(controller),
  // With the handlers of what is loaded before the controller is made.
  get actions() {
    return loadedActions();
  },
};
