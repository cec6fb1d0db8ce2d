// The units that draw and drive the screens, plugged into the controller.
import type { PageSlots } from "./app-controller";
import { searchSidebar, toggleSection, toggleToolFavorite } from "./actions/catalogue-actions";
import { applyTheme, readStoredThemePreference, readThemePreferenceFromValues } from "./ui/theme";
import { chooseThemePreference } from "./actions/theme-actions";
import { getToolWizardState } from "./domain/wizard";
import { getToolWizardConfig } from "./domain/wizard-config";
import { renderActivePanel } from "./ui/panel";
import { renderSidebar } from "./ui/sidebar";
import { renderToolWizard } from "./ui/wizard/wizard-frame";
import { routeDrop, wizardActions } from "./actions/wizard-actions";
import { destinationOverlayActions } from "./actions/destination-overlay";
import { destinationNext, startScanJob, updateToolWizardFromJob, wizardJobActions } from "./actions/app-wizard-logic";
import { patchWizardRunningProgress } from "./ui/wizard/running-step";
import { drawWindowedLists } from "./ui/widgets/windowed-list";
import { scanMediaBrowsers, settingsActions } from "./actions/settings-actions";
import { renderSettingsBody } from "./ui/settings/settings-screen";
import { updateActions } from "./actions/update-actions";
import { pageTools } from "./tools";
import { afterToolRenders, toolActions, useToolSetUp } from "./domain/tool-definition";

useToolSetUp(pageTools);
const afterToolRender = afterToolRenders(pageTools);

export const pageSlots: PageSlots = {
  applyStoredTheme: () => void applyTheme(readStoredThemePreference()),
  applyThemePreference: (values) => void applyTheme(readThemePreferenceFromValues(values)),
  renderSidebar,
  renderPanel: (state) =>
    renderActivePanel(state, {
      renderSettingsBody,
      renderToolBody: (shown, toolId) =>
        renderToolWizard(getToolWizardConfig(toolId), getToolWizardState(shown, toolId), shown.helpersSetup),
    }),
  activeWizardStep: (state, toolId) => state.toolWizardStates[toolId]?.activeStep ?? "input",
  wizardJobProgress: (state, snapshot) => updateToolWizardFromJob(state, snapshot, false),
  wizardJobComplete: (state, snapshot) => updateToolWizardFromJob(state, snapshot, true),
  patchRunningCard: patchWizardRunningProgress,
  routeDrop,
  afterRender: (root, state) => {
    afterToolRender(root, state);
    drawWindowedLists(root);
  },
  startBrowserScan: (controller) => void scanMediaBrowsers(controller),
  actions: {
    "sidebar-search": { handler: searchSidebar, on: "input" },
    "toggle-section": { handler: toggleSection },
    "toggle-tool-favorite": { handler: toggleToolFavorite },
    "theme-preference": { handler: chooseThemePreference, on: "change" },
    ...wizardActions({ startToolJob: destinationNext, startScanJob }),
    ...destinationOverlayActions,
    ...wizardJobActions,
    ...toolActions(pageTools),
    ...settingsActions,
    ...updateActions,
  },
};
