// The wizard every tool shares: step ids, the per-tool record and its first values, the step
// order, navigation, and whether the primary button may advance (with the hint when not).
import type { RunResult } from "../api/types";
import { withToolWizardState, type AppState } from "./app-state";
import type { HelpersSetupState } from "./helpers-setup";
import { toolNeedsHelpers } from "./catalogue";
import {
  defaultDestinationForTool,
  destinationFromPreferences,
  isDestinationValid,
  resolveDestinationDefaults,
  serializeDestinationPreference,
  type DestinationSettings,
} from "./destination";
import {
  firstNonLink,
  isInputBusy,
  processableFileCount,
  readyFolderCount,
  type ToolInputAlert,
  type ToolInputEntry,
} from "./tool-input";
import { getToolWizardConfig, type StepHeading, type ToolWizardConfig } from "./wizard-config";
import { wizardHooks } from "./wizard-hooks";
import { DEFAULT_MERGE_FILENAME } from "./combine-order";
import type { DestinationContext, MergeDestination, ToolWizardState, WizardStepId } from "./wizard-state";

export const canonicalStepOrder: readonly WizardStepId[] = [
  "input",
  "visuals",
  "order",
  "options",
  "destination",
  "running",
  "results",
];

export const defaultStepTexts: Readonly<Partial<Record<WizardStepId, { title: string; helper: string }>>> = {
  input: { title: "Choose files", helper: "Drop files or choose a folder to start." },
  options: { title: "Choose options", helper: "Pick the outcome you want. Safe defaults are already selected." },
  destination: { title: "Choose where files go", helper: "Review the save location before running." },
  running: { title: "Working", helper: "You can leave this open while the job runs." },
  results: { title: "All done", helper: "Open the output folder or return to the dashboard." },
};

export const defaultBlockedHint = "Choose at least one file or folder to continue.";

// What each tool adds to the record, handed in by the page's composition: its fields with
// their first values, which every record carries, and what a fresh record of its own has on top.
export interface ToolRecordParts {
  toolId: string;
  fields?(): Partial<ToolWizardState>;
  initialRecord?(): Partial<ToolWizardState>;
}

let recordParts: readonly ToolRecordParts[] = [];

export function useToolRecords(parts: readonly ToolRecordParts[]): void {
  recordParts = parts;
}

export function createToolWizardState(
  config: ToolWizardConfig,
  savedDestination?: DestinationSettings,
  savedMergeDestination?: MergeDestination,
): ToolWizardState {
  const toolId = config.toolId;
  const frame = {
    toolId,
    activeStep: "input",
    inputEntries: [],
    inputAddMoreExpanded: false,
    urls: [],
    urlText: "",
    preset: config.presetOptions?.[0]?.id ?? "",
    outputDir: "",
    outputFile: "",
    destination: { ...(savedDestination ?? defaultDestinationForTool(toolId)) },
    destinationOverlayOpen: false,
    runEnabled: false,
    blockedHint: defaultBlockedHint,
    jobMessage: "",
    jobProgress: 0,
    jobCancelling: false,
    visualEntries: [],
    visualAddMoreExpanded: false,
  } satisfies Partial<ToolWizardState>;
  const fields = recordParts.map((part) => part.fields?.() ?? {});
  const own = recordParts.find((part) => part.toolId === toolId)?.initialRecord?.() ?? {};
  const merge = savedMergeDestination
    ? { mergeOutputFilename: savedMergeDestination.fileName || DEFAULT_MERGE_FILENAME, mergeOutputDirectory: savedMergeDestination.folder }
    : {};
  return Object.assign(frame, ...fields, own, merge) as ToolWizardState;
}

// Resolves the record's destination of the tool's kind against what is stored and the default
// save folder; the other kinds belong to their screens.
export function prepareDestinationStepDefaults(
  toolId: string,
  record: ToolWizardState,
  context: DestinationContext,
): ToolWizardState {
  const config = getToolWizardConfig(toolId);
  const hooks = wizardHooks(toolId);
  if (config.mergeDestinationPreferenceKey) {
    return hooks.prepareMergeDestination?.(record, context) ?? record;
  }
  if (config.mediaDestinationPreferenceKey) {
    return hooks.prepareMediaDestination?.(record, context) ?? record;
  }
  if (config.usesPasswordDestination) {
    return hooks.preparePasswordDestination?.(record, context) ?? record;
  }
  if (config.destinationPreferenceKey) {
    const saved = destinationFromPreferences(config.destinationPreferenceKey, context.preferenceValues, toolId);
    return { ...record, destination: resolveDestinationDefaults(record.destination, saved, context.defaultSaveFolder) };
  }
  return record;
}

// Preference texts to save for the tool's destination; empty when it keeps none.
export function destinationPreferenceUpdatesForTool(toolId: string, record: ToolWizardState): Record<string, string> {
  const config = getToolWizardConfig(toolId);
  const hooks = wizardHooks(toolId);
  if (config.destinationPreferenceKey) {
    return { [config.destinationPreferenceKey]: serializeDestinationPreference(record.destination) };
  }
  if (config.mergeDestinationPreferenceKey) {
    return hooks.mergeDestinationUpdates?.(record) ?? {};
  }
  if (config.passwordDestinationPreferenceKey) {
    return hooks.passwordDestinationUpdates?.(record) ?? {};
  }
  if (config.mediaDestinationPreferenceKey) {
    return hooks.mediaDestinationUpdates?.(record) ?? {};
  }
  return {};
}

export function destinationContext(state: AppState): DestinationContext {
  return { defaultSaveFolder: state.appInfo?.default_save_folder, preferenceValues: state.preferences?.values ?? {} };
}

// A fresh record made as on first use: the saved destination and combine destination.
export function freshToolWizardState(state: AppState, toolId: string): ToolWizardState {
  const config = getToolWizardConfig(toolId);
  const values = state.preferences?.values ?? {};
  const saved = config.destinationPreferenceKey
    ? destinationFromPreferences(config.destinationPreferenceKey, values, toolId)
    : undefined;
  const merge = wizardHooks(toolId).savedMergeDestination?.(values);
  return createToolWizardState(config, saved, merge);
}

// The stored record or a fresh one, with the destination defaults applied; never stores.
// While the destination overlay is open its fields keep the texts as typed.
export function getToolWizardState(state: AppState, toolId: string): ToolWizardState {
  const record = state.toolWizardStates[toolId] ?? freshToolWizardState(state, toolId);
  if (record.destinationOverlayOpen) {
    return record;
  }
  return prepareDestinationStepDefaults(toolId, record, destinationContext(state));
}

export { withToolWizardState };

function hasOptionsStep(config: ToolWizardConfig): boolean {
  return Boolean(
    (config.presetOptions && config.presetOptions.length > 0) ||
      config.showPasswordInput ||
      config.showPasswordMode ||
      config.usesSplitOptionsStep ||
      config.usesMediaDownloadOptions ||
      config.usesAudioConvertOptions ||
      config.usesAudioEditOptions ||
      config.usesVideoEditOptions ||
      config.usesVideoConvertOptions ||
      config.usesDuplicateFinderOptions ||
      config.usesTempCleanerOptions ||
      config.usesCleanupDiskOptions,
  );
}

function hasDestinationStep(config: ToolWizardConfig): boolean {
  if (config.showUrlInput && !config.usesFolderDestinationOverlay) {
    return false;
  }
  return Boolean(
    config.usesDestinationOverlay ||
      config.usesFolderDestinationOverlay ||
      config.usesPasswordDestination ||
      config.usesDuplicateFinderAction ||
      config.usesTempCleanerAction ||
      config.usesCleanupDiskAction ||
      config.requiresOutputFile ||
      config.requiresOutputDir,
  );
}

export function wizardStepOrder(config: ToolWizardConfig): WizardStepId[] {
  return canonicalStepOrder.filter((step) => {
    switch (step) {
      case "visuals":
        return Boolean(config.usesVisualsStep);
      case "order":
        return Boolean(config.usesOrderStep);
      case "options":
        return hasOptionsStep(config);
      case "destination":
        return hasDestinationStep(config);
      default:
        return true;
    }
  });
}

export function visibleStepperSteps(config: ToolWizardConfig): WizardStepId[] {
  return wizardStepOrder(config).filter((step) => step !== "running" && step !== "results");
}

export function nextWizardStep(config: ToolWizardConfig, current: WizardStepId): WizardStepId {
  const order = wizardStepOrder(config);
  const index = order.indexOf(current);
  return order[Math.min(index + 1, order.length - 1)];
}

export function previousWizardStep(config: ToolWizardConfig, current: WizardStepId): WizardStepId {
  const order = wizardStepOrder(config);
  const index = order.indexOf(current);
  return order[Math.max(index - 1, 0)];
}

export type StepperStatus = "complete" | "active" | "pending";

export interface StepperEntry {
  id: WizardStepId;
  index: number;
  title: string;
  subtitle: string;
  status: StepperStatus;
  // The connector before this entry is drawn highlighted.
  connectorHighlighted: boolean;
}

export interface WizardView {
  toolId: string;
  activeStep: WizardStepId;
  stepper: StepperEntry[];
  activeStepperIndex: number;
  showsFrame: boolean;
  heading?: { title: string; helper: string[]; infoHint?: string };
  canAdvance: boolean;
  isPrimaryEnabled: boolean;
  blockedHint: string;
  previousHint: string;
  isPreviousEnabled: boolean;
  primaryLabel: string;
  showsHelpersWait: boolean;
  config: ToolWizardConfig;
}

const helpersBlocking = (toolId: string, helpers: HelpersSetupState) =>
  toolNeedsHelpers(toolId) && helpers.status !== "ready";

function inputCanAdvance(config: ToolWizardConfig, record: ToolWizardState): boolean {
  const hooks = wizardHooks(config.toolId);
  if (hooks.inputCanAdvance) {
    return hooks.inputCanAdvance(record);
  }
  if (config.showUrlInput) {
    return (record.urls.length > 0 || record.urlText.trim() !== "") && firstNonLink(record.urls) === undefined;
  }
  if (isInputBusy(record.inputEntries)) {
    return false;
  }
  if (config.foldersOnly) {
    return readyFolderCount(record.inputEntries) > 0;
  }
  return processableFileCount(record.inputEntries) >= (config.usesOrderStep ? 2 : 1);
}

function optionsCanAdvance(config: ToolWizardConfig, record: ToolWizardState): boolean {
  const hooks = wizardHooks(config.toolId);
  return hooks.optionsValidation ? hooks.optionsValidation(record).ok : true;
}

function destinationCanAdvance(config: ToolWizardConfig, record: ToolWizardState): boolean {
  const hooks = wizardHooks(config.toolId);
  if (hooks.destinationValidation) {
    return hooks.destinationValidation(record).ok;
  }
  if (config.usesCleanupDiskAction || config.usesDuplicateFinderAction || config.usesTempCleanerAction) {
    return true;
  }
  if (config.usesDestinationOverlay) {
    return record.destination.mode === "new_folder" || isDestinationValid(record.destination);
  }
  if (config.requiresOutputFile) {
    return record.outputFile.trim() !== "";
  }
  return record.outputDir.trim() !== "" || Boolean(config.showUrlInput);
}

export function canAdvance(config: ToolWizardConfig, record: ToolWizardState): boolean {
  const hooks = wizardHooks(config.toolId);
  switch (record.activeStep) {
    case "input":
      return inputCanAdvance(config, record);
    case "order":
      return hooks.orderValidation ? hooks.orderValidation(record).ok : true;
    case "visuals":
      return hooks.visualsValidation ? hooks.visualsValidation(record).ok : true;
    case "options":
      return optionsCanAdvance(config, record);
    case "destination":
      return destinationCanAdvance(config, record);
    default:
      return true;
  }
}

function inputHint(config: ToolWizardConfig, record: ToolWizardState): string | undefined {
  if (config.inputHint !== undefined) {
    return config.inputHint;
  }
  if (config.showUrlInput) {
    const wrong = firstNonLink(record.urls);
    return wrong === undefined ? "Paste at least one link to continue." : `"${wrong}" is not a link. Paste one web address per line.`;
  }
  if (isInputBusy(record.inputEntries)) {
    return "Wait for folder scanning to finish.";
  }
  if (config.foldersOnly && readyFolderCount(record.inputEntries) === 0) {
    return "Choose at least one folder to continue.";
  }
  if (config.usesOrderStep && processableFileCount(record.inputEntries) < 2) {
    return config.tooFewInputsHint;
  }
  return undefined;
}

// A screen's own hint first, then the tool's text for the step.
function optionsHint(config: ToolWizardConfig, record: ToolWizardState): string | undefined {
  return wizardHooks(config.toolId).optionsValidation?.(record).hint || config.optionsHint || undefined;
}

function destinationHint(config: ToolWizardConfig, record: ToolWizardState): string {
  const own = wizardHooks(config.toolId).destinationValidation?.(record).hint;
  return own || config.destinationHint || "Choose where files should be saved.";
}

export function blockedHintFor(config: ToolWizardConfig, record: ToolWizardState, helpers: HelpersSetupState): string {
  const step = record.activeStep;
  if (step === "destination" && helpersBlocking(config.toolId, helpers)) {
    return helpers.status === "failed"
      ? "Helper tools could not be set up. Choose Try again above."
      : "Waiting for tools to download...";
  }
  let hint: string | undefined;
  if (step === "input") {
    hint = inputHint(config, record);
  } else if (step === "order") {
    hint = "Add more supported files to combine (you need at least two).";
  } else if (step === "visuals") {
    hint = wizardHooks(config.toolId).visualsValidation?.(record).hint;
  } else if (step === "options") {
    hint = optionsHint(config, record);
  } else if (step === "destination") {
    hint = destinationHint(config, record);
  }
  return hint || defaultBlockedHint;
}

function primaryLabel(config: ToolWizardConfig, record: ToolWizardState): string {
  const step = record.activeStep;
  if (step === "destination") {
    return wizardHooks(config.toolId).destinationPrimaryLabel?.(record) ?? config.summaryPrimaryLabel ?? "Run";
  }
  if (step === "input" && config.inputPrimaryLabel !== undefined) {
    return config.inputPrimaryLabel;
  }
  return step === "results" ? "Done" : "Next Step";
}

function headingFor(config: ToolWizardConfig, step: WizardStepId, stepperIndex: number): WizardView["heading"] {
  if (step === "input" || step === "destination" || (step === "order" && config.usesOrderStep)) {
    return undefined;
  }
  const configured: StepHeading | undefined = config.stepHeadings?.[stepperIndex];
  if (configured) {
    const helper = Array.isArray(configured.helper) ? configured.helper : [configured.helper];
    return { title: configured.title, helper, infoHint: configured.infoHint };
  }
  const texts = defaultStepTexts[step] ?? defaultStepTexts.input!;
  return { title: texts.title, helper: [texts.helper] };
}

export function buildWizardView(
  config: ToolWizardConfig,
  record: ToolWizardState,
  helpers: HelpersSetupState,
): WizardView {
  const steps = visibleStepperSteps(config);
  const found = steps.indexOf(record.activeStep);
  const activeIndex = Math.max(found, 0);
  const stepper = steps.map((id, index): StepperEntry => {
    const label = config.stepLabels?.[index];
    return {
      id,
      index,
      title: label?.title ?? defaultStepTexts[id]?.title ?? id,
      subtitle: label?.subtitle ?? "",
      status: index < activeIndex ? "complete" : index === activeIndex ? "active" : "pending",
      connectorHighlighted: index >= 1 && index <= activeIndex,
    };
  });
  const showsFrame = record.activeStep !== "running" && record.activeStep !== "results";
  const advance = canAdvance(config, record);
  const blockedByHelpers = record.activeStep === "destination" && helpersBlocking(config.toolId, helpers);
  const isPrimaryEnabled = advance && !blockedByHelpers;
  return {
    toolId: config.toolId,
    activeStep: record.activeStep,
    stepper,
    activeStepperIndex: activeIndex,
    showsFrame,
    heading: showsFrame ? headingFor(config, record.activeStep, found) : undefined,
    canAdvance: advance,
    isPrimaryEnabled,
    blockedHint: isPrimaryEnabled ? "" : blockedHintFor(config, record, helpers),
    previousHint: activeIndex === 0 ? "You're on the first step." : "",
    isPreviousEnabled: found > 0,
    primaryLabel: primaryLabel(config, record),
    showsHelpersWait: blockedByHelpers,
    config,
  };
}

// Leaving a step backwards; a screen may forget what the step held (a scan, say).
export function stepBack(config: ToolWizardConfig, record: ToolWizardState): ToolWizardState {
  const steps = visibleStepperSteps(config);
  const index = steps.indexOf(record.activeStep);
  if (index <= 0) {
    return record;
  }
  const next: ToolWizardState = { ...record, activeStep: previousWizardStep(config, record.activeStep) };
  return wizardHooks(config.toolId).leaveStepBackwards?.(record.activeStep, next) ?? next;
}

// Only back to a stepper step before the active one.
export function jumpToStep(config: ToolWizardConfig, record: ToolWizardState, target: string): ToolWizardState {
  const steps = visibleStepperSteps(config);
  const to = steps.indexOf(target as WizardStepId);
  const from = steps.indexOf(record.activeStep);
  if (to < 0 || from < 0 || to >= from) {
    return record;
  }
  return { ...record, activeStep: steps[to] };
}
