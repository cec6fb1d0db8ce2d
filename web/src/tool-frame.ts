// The wizard frame every tool panel stands in, loaded with the first panel opened: its body, its
// handlers, its updates from the job and its drops.
import type { PageSlots } from "./app-controller";
import type { AppState } from "./domain/app-state";
import { getToolWizardState, otherRunningJob } from "./domain/wizard";
import { getToolWizardConfig } from "./domain/wizard-config";
import { renderToolWizard } from "./ui/wizard/wizard-frame";
import { routeDrop, wizardActions } from "./actions/wizard-actions";
import { destinationOverlayActions } from "./actions/destination-overlay";
import { destinationNext, startScanJob, updateToolWizardFromJob, wizardJobActions } from "./actions/app-wizard-logic";
import { patchWizardRunningProgress } from "./ui/wizard/running-step";
import type { Markup } from "./markup";

export const toolFrame = {
  renderToolBody: (shown: AppState, toolId: string): Markup =>
    renderToolWizard(getToolWizardConfig(toolId), getToolWizardState(shown, toolId), shown.helpersSetup, otherRunningJob(shown, toolId)),
  wizardJobProgress: (state, snapshot) => updateToolWizardFromJob(state, snapshot, false),
  wizardJobComplete: (state, snapshot) => updateToolWizardFromJob(state, snapshot, true),
  patchRunningCard: patchWizardRunningProgress,
  routeDrop,
  actions: {
    ...wizardActions({ startToolJob: destinationNext, startScanJob }),
    ...destinationOverlayActions,
    ...wizardJobActions,
  },
} satisfies Required<Pick<PageSlots, "wizardJobProgress" | "wizardJobComplete" | "patchRunningCard" | "routeDrop" | "actions">> & {
  renderToolBody(shown: AppState, toolId: string): Markup;
};
