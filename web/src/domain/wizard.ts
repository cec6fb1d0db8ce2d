// The wizard every tool shares: step ids, the per-tool record and its first values, the step
// order, navigation, and whether the primary button may advance (with the hint when not).
import type { JobSnapshot } from "../api/types";
import { withToolWizardState, type AppState } from "./app-state";
import type { HelpersSetupState } from "./helpers-setup";
import { findTool, toolNeedsHelpers } from "./catalogue";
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
import { getToolWizardConfig, type StepHeading, type StepperStepId, type ToolWizardConfig } from "./wizard-config";
import { wizardSlots } from "./wizard-slots";
import type { DestinationContext, ToolWizardState, WizardJob, WizardStepId } from "./wizard-state";

export const defaultStepTexts: Readonly<Partial<Record<WizardStepId, { title: string; helper: string }>>> = {
  input: { title: "Choose files", helper: "Drop files or choose a folder to start." },
  options: { title: "Choose options", helper: "Pick the outcome you want. Safe defaults are already selected." },
  destination: { title: "Choose where files go", helper: "Review the save location before running." },
  running: { title: "Working", helper: "You can leave this open while the job runs." },
  results: { title: "All done", helper: "Open the output folder or return to the dashboard." },
};

export const defaultBlockedHint = "Choose at least one file or folder to continue.";

// What each tool adds to its own records, handed in by the page's composition: its fields with
// their first values, and what a fresh record has on top of them.
export interface ToolRecordParts {
  toolId: string;
  fields?(): Partial<ToolWizardState>;
  initialRecord?(): Partial<ToolWizardState>;
}

let recordParts: readonly ToolRecordParts[] = [];

export function useToolRecords(parts: readonly ToolRecordParts[]): void {
  recordParts = parts;
}

// A fresh record of the tool: the frame's fields, the tool's own, and what `saved` takes from the
// stored preferences.
export function createToolWizardState(
  config: ToolWizardConfig,
  savedDestination?: DestinationSettings,
  saved: Partial<ToolWizardState> = {},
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
    job: { message: "", progress: 0, cancelling: false },
    visualEntries: [],
    visualAddMoreExpanded: false,
  } satisfies Partial<ToolWizardState>;
  const part = recordParts.find((candidate) => candidate.toolId === toolId);
  return Object.assign(frame, part?.fields?.() ?? {}, part?.initialRecord?.() ?? {}, saved) as ToolWizardState;
}

// Resolves the record's destination of the tool's kind against what is stored and the default
// save folder; the other kinds belong to their screens.
export function prepareDestinationStepDefaults(
  toolId: string,
  record: ToolWizardState,
  context: DestinationContext,
): ToolWizardState {
  const config = getToolWizardConfig(toolId);
  const own = wizardSlots(toolId).destination.prepare;
  if (own) {
    return own(record, context);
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
  const own = wizardSlots(toolId).destination.preferenceUpdates;
  if (own) {
    return own(record);
  }
  if (config.destinationPreferenceKey) {
    return { [config.destinationPreferenceKey]: serializeDestinationPreference(record.destination) };
  }
  return {};
}

export function destinationContext(state: AppState): DestinationContext {
  return { defaultSaveFolder: state.appInfo?.default_save_folder, preferenceValues: state.preferences?.values ?? {} };
}

// A fresh record made as on first use: the saved destination, or what the tool's own kind of
// destination takes from the preferences.
export function freshToolWizardState(state: AppState, toolId: string): ToolWizardState {
  const config = getToolWizardConfig(toolId);
  const values = state.preferences?.values ?? {};
  const saved = config.destinationPreferenceKey
    ? destinationFromPreferences(config.destinationPreferenceKey, values, toolId)
    : undefined;
  return createToolWizardState(config, saved, wizardSlots(toolId).destination.savedRecord?.(values));
}

// The stored record or a fresh one, with the destination defaults applied; never stores.
// While the destination overlay is open its fields keep the texts as typed. A tool's code names
// its own record type as R: the record of its id is always of that tool.
export function getToolWizardState<R extends ToolWizardState = ToolWizardState>(state: AppState, toolId: string): R {
  const record = state.toolWizardStates[toolId] ?? freshToolWizardState(state, toolId);
  if (record.destinationOverlayOpen) {
    return record as R;
  }
  return prepareDestinationStepDefaults(toolId, record, destinationContext(state)) as R;
}

export { withToolWizardState };

// The job of a snapshot as the running page shows it.
export function wizardJobFromSnapshot(snapshot: JobSnapshot, cancelling: boolean): WizardJob {
  return {
    message: snapshot.message,
    progress: snapshot.progress,
    cancelling,
    completedFiles: snapshot.completed_files ?? undefined,
    totalFiles: snapshot.total_files ?? undefined,
    currentFile: snapshot.current_file ?? undefined,
    bytesSaved: snapshot.bytes_saved ?? undefined,
    currentFileProgress: snapshot.current_file_progress ?? undefined,
  };
}

// The tool's steps, then the running and results pages.
export function wizardStepOrder(config: ToolWizardConfig): WizardStepId[] {
  return [...config.steps, "running", "results"];
}

const hasStep = (config: ToolWizardConfig, step: StepperStepId) => config.steps.includes(step);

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
  const own = wizardSlots(config.toolId).inputs.canAdvance;
  if (own) {
    return own(record);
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
  return processableFileCount(record.inputEntries) >= (hasStep(config, "order") ? 2 : 1);
}

function optionsCanAdvance(config: ToolWizardConfig, record: ToolWizardState): boolean {
  const check = wizardSlots(config.toolId).options.check;
  return check ? check(record).ok : true;
}

function destinationCanAdvance(config: ToolWizardConfig, record: ToolWizardState): boolean {
  const check = wizardSlots(config.toolId).destination.check;
  if (check) {
    return check(record).ok;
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
  const options = wizardSlots(config.toolId).options;
  switch (record.activeStep) {
    case "input":
      return inputCanAdvance(config, record);
    case "order":
      return options.checkOrder ? options.checkOrder(record).ok : true;
    case "visuals":
      return options.checkVisuals ? options.checkVisuals(record).ok : true;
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
  if (hasStep(config, "order") && processableFileCount(record.inputEntries) < 2) {
    return config.tooFewInputsHint;
  }
  return undefined;
}

// A screen's own hint first, then the tool's text for the step.
function optionsHint(config: ToolWizardConfig, record: ToolWizardState): string | undefined {
  return wizardSlots(config.toolId).options.check?.(record).hint || config.optionsHint || undefined;
}

function destinationHint(config: ToolWizardConfig, record: ToolWizardState): string {
  const own = wizardSlots(config.toolId).destination.check?.(record).hint;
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
    hint = wizardSlots(config.toolId).options.checkVisuals?.(record).hint;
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
    return wizardSlots(config.toolId).destination.primaryLabel?.(record) ?? config.summaryPrimaryLabel ?? "Run";
  }
  if (step === "input" && config.inputPrimaryLabel !== undefined) {
    return config.inputPrimaryLabel;
  }
  return step === "results" ? "Done" : "Next Step";
}

function headingFor(config: ToolWizardConfig, step: WizardStepId, stepperIndex: number): WizardView["heading"] {
  if (step === "input" || step === "destination" || (step === "order" && hasStep(config, "order"))) {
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

// The title of the tool whose job runs while another tool is shown; none when no job runs or
// it is this tool's.
export function otherRunningJob(state: AppState, toolId: string): string | undefined {
  const running = state.activeJobToolId;
  return running !== undefined && running !== toolId && state.job?.state === "running" ? findTool(running).title : undefined;
}

// The step's primary button starts a job there.
function startsJob(config: ToolWizardConfig, step: WizardStepId): boolean {
  const { destination, inputs } = wizardSlots(config.toolId);
  return (step === "destination" && !destination.leavesOnNext) || (step === "input" && inputs.startScan !== undefined);
}

export function buildWizardView(
  config: ToolWizardConfig,
  record: ToolWizardState,
  helpers: HelpersSetupState,
  // The title of another tool whose job runs; the core runs one job at a time.
  otherJob?: string,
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
  const blockedByJob = otherJob !== undefined && startsJob(config, record.activeStep);
  const isPrimaryEnabled = advance && !blockedByHelpers && !blockedByJob;
  return {
    toolId: config.toolId,
    activeStep: record.activeStep,
    stepper,
    activeStepperIndex: activeIndex,
    showsFrame,
    heading: showsFrame ? headingFor(config, record.activeStep, found) : undefined,
    canAdvance: advance,
    isPrimaryEnabled,
    blockedHint: isPrimaryEnabled
      ? ""
      : blockedByJob && advance && !blockedByHelpers
        ? `${otherJob} is still running. Start this once it has finished.`
        : blockedHintFor(config, record, helpers),
    previousHint: activeIndex === 0 ? "You're on the first step." : "",
    isPreviousEnabled: found > 0,
    primaryLabel: primaryLabel(config, record),
    showsHelpersWait: blockedByHelpers,
    config,
  };
}

// Leaving a step backwards; a screen may forget what the step held (a scan, say).
export function stepBack<R extends ToolWizardState>(config: ToolWizardConfig, record: R): R {
  const steps = visibleStepperSteps(config);
  const index = steps.indexOf(record.activeStep);
  if (index <= 0) {
    return record;
  }
  const next: R = { ...record, activeStep: previousWizardStep(config, record.activeStep) };
  return (wizardSlots(config.toolId).options.leaveBackwards?.(record.activeStep, next) as R | undefined) ?? next;
}

// Only back to a stepper step before the active one.
export function jumpToStep<R extends ToolWizardState>(config: ToolWizardConfig, record: R, target: string): R {
  const steps = visibleStepperSteps(config);
  const to = steps.indexOf(target as WizardStepId);
  const from = steps.indexOf(record.activeStep);
  if (to < 0 || from < 0 || to >= from) {
    return record;
  }
  return { ...record, activeStep: steps[to] };
}
