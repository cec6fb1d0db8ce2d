// Per-tool rules of the wizard that belong to a tool's own screen: validations with their
// hints, other destination kinds, labels and step bodies. A tool without an entry gets the
// defaults (accept, the frame's fallback texts, the general destination).
import type { RunResult } from "../api/types";
import type { Markup } from "../ui/widgets/markup";
import type { DestinationContext, MergeDestination, ToolWizardState, WizardStepId } from "./wizard-state";

export interface StepCheck {
  ok: boolean;
  // Shown while the primary button is unavailable; empty for the frame's fallback.
  hint?: string;
}

export interface WizardHooks {
  inputCanAdvance?(record: ToolWizardState): boolean;
  orderValidation?(record: ToolWizardState): StepCheck;
  visualsValidation?(record: ToolWizardState): StepCheck;
  optionsValidation?(record: ToolWizardState): StepCheck;
  destinationValidation?(record: ToolWizardState): StepCheck;
  destinationPrimaryLabel?(record: ToolWizardState): string;
  savedMergeDestination?(values: Readonly<Record<string, string>>): MergeDestination | undefined;
  prepareMergeDestination?(record: ToolWizardState, context: DestinationContext): ToolWizardState;
  prepareMediaDestination?(record: ToolWizardState, context: DestinationContext): ToolWizardState;
  preparePasswordDestination?(record: ToolWizardState, context: DestinationContext): ToolWizardState;
  mergeDestinationUpdates?(record: ToolWizardState): Record<string, string>;
  passwordDestinationUpdates?(record: ToolWizardState): Record<string, string>;
  mediaDestinationUpdates?(record: ToolWizardState): Record<string, string>;
  // The combine order and the visual order follow the input entries.
  syncOrder?(record: ToolWizardState): ToolWizardState;
  syncVisualOrder?(record: ToolWizardState): ToolWizardState;
  // On top of a fresh record when the wizard is reset.
  reset?(record: ToolWizardState, context: DestinationContext): ToolWizardState;
  // Bodies of the steps the screen draws; the frame draws a placeholder without one.
  renderStep?(record: ToolWizardState, step: string): Markup | undefined;
  // Pieces of the job request the screen makes.
  prepareJob?(record: ToolWizardState, context: DestinationContext | undefined): ToolWizardState;
  startCheck?(record: ToolWizardState): StepCheck;
  operationsJson?(record: ToolWizardState): string;
  jobOptions?(record: ToolWizardState): Record<string, string>;
  transitionOptions?(record: ToolWizardState, gaps: number): Record<string, string>;
  passwordJobDestination?(record: ToolWizardState): { mode: string; folder: string; marker: string };
  applyPlanJson?(record: ToolWizardState): string;
  prepareSummary?(record: ToolWizardState): ToolWizardState;
  // The confirmation of a clean-up; nothing when it affects no file.
  prepareCleanupConfirmation?(record: ToolWizardState): ToolWizardState | undefined;
  // A finished scan as the options step keeps it.
  scanResultFromRun?(record: ToolWizardState, result: RunResult): ToolWizardState;
  // Field values the step shows in inputs, read back before every move.
  readStepFields?(root: ParentNode, record: ToolWizardState): ToolWizardState;

  // Set-up: what a step forgets when the user goes back from it (`next` already stands on the
  // step before).
  leaveStepBackwards?(step: WizardStepId, next: ToolWizardState): ToolWizardState;
}

// One entry per tool screen that has rules of its own, by tool id; handed in by the page's
// composition before the first render.
let toolHooks: Readonly<Record<string, WizardHooks>> = {};

export function useWizardHooks(table: Readonly<Record<string, WizardHooks>>): void {
  toolHooks = table;
}

const noHooks: WizardHooks = {};

export function wizardHooks(toolId: string): WizardHooks {
  return Object.hasOwn(toolHooks, toolId) ? toolHooks[toolId] : noHooks;
}
