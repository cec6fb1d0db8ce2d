// Wizard records into job requests, starting and resuming jobs, and the wizards moved on by the
// core's job events. Request bodies are never logged: they carry the password.
import { formatThrownError } from "../api/backend";
import type { JobSnapshot, RunResult, StartJobRequest } from "../api/types";
import { withToolWizardState, type AppState } from "../domain/app-state";
import type { ActionHandler, PageController } from "../domain/page-controller";
import { toolNeedsHelpers } from "../domain/catalogue";
import { DEFAULT_UNIQUE_SUBSTRING, destinationRequestPart, generalJobDestination, type JobDestination } from "../domain/destination";
import type { PendingWork, RunOutcome } from "../domain/run-pages";
import { createInputEntry, flattenInputPaths, type ToolInputEntry } from "../domain/tool-input";
import { destinationContext, destinationPreferenceUpdatesForTool, getToolWizardState, visibleStepperSteps, wizardJobFromSnapshot } from "../domain/wizard";
import { type DestinationContext, type ToolWizardState } from "../domain/wizard-state";
import { getToolWizardConfig } from "../domain/wizard-config";
import { wizardSlots } from "../domain/wizard-slots";
import { errorText } from "../ui/wizard/results-step";
import { changeRecord, resetToolWizard } from "./wizard-actions";

export const startFailureFallback = "Could not start this task. Please try again.";

export function localFailureResult(text: string): RunResult {
  return { ok: false, cancelled: false, message: text, summary: text, output_path: "", output_count: 0, bytes_before: 0, bytes_after: 0 };
}

function requestInputs(toolId: string, record: ToolWizardState, inputs: readonly string[] | undefined): string[] {
  const own = wizardSlots(toolId).inputs.jobInputs;
  if (own) {
    return own(record);
  }
  return inputs ? [...inputs] : flattenInputPaths(record.inputEntries);
}

// The tool's own destination, else the general one, else a file of its own made unique with the
// default marker, else the record's folder.
function jobDestinationOf(toolId: string, record: ToolWizardState): JobDestination {
  const own = wizardSlots(toolId).destination.jobDestination;
  if (own) {
    return own(record);
  }
  const config = getToolWizardConfig(toolId);
  if (config.usesDestinationOverlay) {
    return generalJobDestination(record.destination);
  }
  return config.requiresOutputFile ? { marker: DEFAULT_UNIQUE_SUBSTRING } : { folder: record.outputDir };
}

export function buildStartJobRequest(
  toolId: string,
  given: ToolWizardState,
  inputs?: readonly string[],
): StartJobRequest {
  const config = getToolWizardConfig(toolId);
  const { destination, options: screenOptions } = wizardSlots(toolId);
  const record = destination.prepareJob?.(given, undefined) ?? given;
  const request: StartJobRequest = {
    tool_id: toolId,
    inputs: requestInputs(toolId, record, inputs),
    urls: config.showUrlInput ? [...record.urls] : [],
    dry_run: false,
  };
  if (record.preset !== "") {
    request.preset = record.preset;
  }
  const part = destinationRequestPart(jobDestinationOf(toolId, record));
  if (part.output_dir !== undefined) {
    request.output_dir = part.output_dir;
  }
  let options: Record<string, string> = part.options;
  const outputFile = destination.outputPath?.(record) ?? record.outputFile;
  if (config.requiresOutputFile && outputFile !== "") {
    request.output = outputFile;
    options = { ...options, ...destination.outputFileOptions?.(record, request.inputs.length) };
  }
  options = screenOptions.requestOptions?.(record, request, options) ?? options;
  if (Object.keys(options).length > 0) {
    request.options = options;
  }
  return request;
}

export function buildStartJobRequestWithCookies(
  toolId: string,
  record: ToolWizardState,
  browser: string,
  inputs?: readonly string[],
): StartJobRequest {
  return withCookiesBrowser(toolId, buildStartJobRequest(toolId, record, inputs), browser);
}

function withCookiesBrowser(toolId: string, request: StartJobRequest, browser: string): StartJobRequest {
  if (wizardSlots(toolId).options.readsBrowserCookies) {
    request.options = { ...request.options, cookies_browser: browser.trim() || "auto" };
  }
  return request;
}

function pendingOf(record: ToolWizardState): PendingWork {
  return {
    inputs: record.pendingInputPaths ?? record.result?.pending_input_paths ?? [],
    urls: record.result?.pending_urls ?? [],
    urlIndex: record.result?.resume_url_index ?? 0,
  };
}

const readyFileEntries = (paths: readonly string[]): ToolInputEntry[] =>
  paths.map((path) => ({ ...createInputEntry(path, "file", "ready"), discoveredPaths: [path] }));

// The record a resume starts from, or nothing when there is nothing left to run.
// Every record function here keeps the fields it does not name: R is the tool's record.
export function resumeRecord<R extends ToolWizardState>(toolId: string, record: R): R | undefined {
  return resumedRecord(toolId, record) as R | undefined;
}

function resumedRecord(toolId: string, record: ToolWizardState): ToolWizardState | undefined {
  const { destination, running } = wizardSlots(toolId);
  const pending = pendingOf(record);
  const closed = destination.closeOverlays?.(record) ?? record;
  const base: ToolWizardState = { ...closed, activeStep: "destination", destinationOverlayOpen: false };
  if (running.resumes === "files" && pending.inputs.length > 0) {
    const next: ToolWizardState = {
      ...base,
      inputEntries: readyFileEntries(pending.inputs),
      inputAlert: undefined,
      pendingInputPaths: [...pending.inputs],
    };
    return running.resumeRecord?.(next, record) ?? next;
  }
  if (running.resumes === "links" && (pending.urls.length > 0 || pending.urlIndex > 0)) {
    const urls = pending.urls.length > 0 ? [...pending.urls] : [...record.urls];
    const next: ToolWizardState = { ...base, urls, urlText: urls.join("\n") };
    return running.resumeRecord?.(next, record) ?? next;
  }
  return undefined;
}

export function buildResumeStartJobRequest(toolId: string, record: ToolWizardState): StartJobRequest | undefined {
  const next = resumeRecord(toolId, record);
  if (!next) {
    return undefined;
  }
  return buildStartJobRequest(toolId, next, resumedInputs(toolId, next));
}

// A resume of links sends the record's links; a resume of files, the files left.
function resumedInputs(toolId: string, next: ToolWizardState): string[] | undefined {
  return wizardSlots(toolId).running.resumes === "links" ? undefined : next.pendingInputPaths;
}

function runningMessage(toolId: string, record: ToolWizardState): string {
  return wizardSlots(toolId).running.message?.(record) ?? "Getting your document task ready.";
}

let startCounter = 0;

function cookiesBrowser(state: AppState): string {
  return state.preferences?.values.media_cookies_browser ?? "auto";
}

// A resume hands in its request; any other start builds it from the tool's record.
export async function startToolJob(controller: PageController, toolId: string, resumed?: StartJobRequest): Promise<void> {
  if ((toolNeedsHelpers(toolId) && controller.state.helpersSetup.status !== "ready") || controller.isJobStartInFlight) {
    return;
  }
  controller.isJobStartInFlight = true;
  startCounter += 1;
  const number = startCounter;
  try {
    const remembered = { job: controller.state.job ?? null, toolId: controller.state.activeJobToolId };
    const updates = destinationPreferenceUpdatesForTool(toolId, getToolWizardState(controller.state, toolId));
    controller.update((state) => ({ ...state, activeJobToolId: toolId, jobStart: { number, toolId, completedTools: [] } }));
    changeRecord(controller, toolId, (record) => ({
      ...record,
      activeStep: "running",
      job: { message: runningMessage(toolId, record), progress: 0.1, cancelling: false },
    }));
    const request = resumed
      ? withCookiesBrowser(toolId, resumed, cookiesBrowser(controller.state))
      : buildStartJobRequestWithCookies(toolId, getToolWizardState(controller.state, toolId), cookiesBrowser(controller.state));
    // The job starts while the running card is drawn.
    const started = controller.backend.startJob(request);
    // Kept for the next run, asked after the start: the core takes calls in turn, and the request
    // carries its own destination.
    if (Object.keys(updates).length > 0) {
      void controller.backend.savePreferences(updates).catch(() => {});
    }
    controller.render();
    let snapshot: JobSnapshot;
    try {
      snapshot = await started;
    } catch (failure) {
      refusedStart(controller, toolId, number, remembered, formatThrownError(failure, startFailureFallback));
      return;
    }
    controller.update((state) => {
      const completed = state.jobStart?.number === number && state.jobStart.completedTools.includes(toolId);
      // A job that already sent its "job-complete" is over; its answer is not tracked.
      if (completed || snapshot.state !== "running") {
        return { ...state, jobStart: undefined };
      }
      return { ...state, job: snapshot, activeJobToolId: toolId, jobStart: undefined };
    });
  } finally {
    controller.isJobStartInFlight = false;
  }
}

function refusedStart(
  controller: PageController,
  toolId: string,
  number: number,
  remembered: { job: JobSnapshot | null; toolId: string | undefined },
  message: string,
): void {
  const wasRunning = remembered.job?.state === "running" && remembered.toolId !== undefined;
  let ended = false;
  controller.update((state) => {
    const completed = state.jobStart?.number === number ? state.jobStart.completedTools : [];
    ended = !wasRunning || completed.includes(remembered.toolId ?? "");
    if (ended) {
      return { ...state, job: null, activeJobToolId: undefined, jobStart: undefined };
    }
    // Events of the other job may have come meanwhile; its latest snapshot stays.
    const job = state.job?.tool_id === remembered.toolId ? state.job : remembered.job;
    return { ...state, job, activeJobToolId: remembered.toolId, jobStart: undefined };
  });
  if (!wasRunning) {
    controller.backend.clearJob().catch(() => {});
  }
  changeRecord(controller, toolId, (record) => ({
    ...(wizardSlots(toolId).running.forgetRun?.(record) ?? record),
    activeStep: "results",
    job: { ...record.job, progress: 0, message, cancelling: false },
    result: localFailureResult(message),
  }));
  controller.render();
}

export async function resumeToolJob(controller: PageController, toolId: string): Promise<void> {
  const record = getToolWizardState(controller.state, toolId);
  const next = resumeRecord(toolId, record);
  const request = buildResumeStartJobRequest(toolId, record);
  if (!next || !request) {
    changeRecord(controller, toolId, (current) => ({ ...current, activeStep: "destination", destinationOverlayOpen: false }));
    controller.render();
    return;
  }
  changeRecord(controller, toolId, () => next);
  controller.backend.clearJob().catch(() => {});
  await startToolJob(controller, toolId, request);
}

// Next on the input step of a scanning tool: a fresh scan.
export async function startScanJob(controller: PageController, toolId: string): Promise<void> {
  const { inputs } = wizardSlots(toolId);
  changeRecord(controller, toolId, (record) => inputs.startScan?.(record) ?? record);
  await startToolJob(controller, toolId);
}

// Next on the destination step.
export async function destinationNext(controller: PageController, toolId: string): Promise<void> {
  const { destination } = wizardSlots(toolId);
  const record = getToolWizardState(controller.state, toolId);
  if (destination.leavesOnNext) {
    controller.update((state) => ({ ...state, activeToolId: "dashboard" }));
    controller.render();
    controller.backend.clearJob().catch(() => {});
    return;
  }
  if (destination.startCleanup) {
    if (!destination.cleanupAccepted?.(record)) {
      const prepared = destination.confirmCleanup?.(record);
      if (prepared) {
        changeRecord(controller, toolId, () => prepared);
        controller.render();
      }
      return;
    }
    return startCleanupJob(controller, toolId);
  }
  if (destination.prepareJob) {
    const context: DestinationContext = destinationContext(controller.state);
    const prepared = destination.prepareJob(record, context);
    const check = destination.startCheck?.(prepared) ?? { ok: true };
    if (!check.ok) {
      const text = check.hint || "Add at least two files to combine.";
      changeRecord(controller, toolId, () => ({ ...prepared, activeStep: "results", job: { ...prepared.job, progress: 0, message: text }, result: localFailureResult(text) }));
      controller.render();
      return;
    }
    changeRecord(controller, toolId, () => prepared);
  }
  const summary = destination.prepareSummary;
  if (summary) {
    changeRecord(controller, toolId, (current) => summary(current));
  }
  await startToolJob(controller, toolId);
}

// The clean-up of a confirmed plan; also what accepting in the confirmation overlay runs.
export async function startCleanupJob(controller: PageController, toolId: string): Promise<void> {
  const { destination } = wizardSlots(toolId);
  changeRecord(controller, toolId, (record) => destination.startCleanup?.(record) ?? record);
  await startToolJob(controller, toolId);
}

function snapshotOutcome(snapshot: JobSnapshot, result: RunResult | undefined): RunOutcome {
  if (snapshot.state === "cancelled" || result?.cancelled) {
    return "cancelled";
  }
  return (result ? result.ok : snapshot.state === "finished") ? "ok" : "failed";
}

// The wizard of the snapshot's tool after a "job-progress" (finished false) or a "job-complete".
export function nextWizardFromJob<R extends ToolWizardState>(record: R, snapshot: JobSnapshot, finished: boolean): R {
  return wizardFromJob(record, snapshot, finished) as R;
}

function wizardFromJob(record: ToolWizardState, snapshot: JobSnapshot, finished: boolean): ToolWizardState {
  const { inputs, running } = wizardSlots(snapshot.tool_id);
  let result = snapshot.result ?? record.result;
  if (finished) {
    const outcome = snapshotOutcome(snapshot, result);
    if (running.resumedResult && snapshot.result) {
      result = running.resumedResult(record, snapshot.result);
    }
    const stored = { ...record, job: { ...record.job, cancelling: false }, result };
    // A stopped run keeps the counters of its last progress.
    const stoppedJob = { ...stored.job, progress: snapshot.progress, message: snapshot.message };
    if (running.resumes === "files" && outcome === "cancelled") {
      return {
        ...(running.forgetRun?.(stored) ?? stored),
        activeStep: "results",
        job: stoppedJob,
        pendingInputPaths: [...(result?.pending_input_paths ?? [])],
      };
    }
    if (running.resumes === "links" && outcome === "cancelled") {
      return { ...stored, activeStep: "results", job: stoppedJob };
    }
    if (inputs.isScanning?.(record)) {
      if (outcome === "cancelled") {
        return { ...(inputs.withoutScan?.(stored) ?? stored), activeStep: "input" };
      }
      if (outcome === "failed" || !result) {
        return { ...stored, activeStep: "results" };
      }
      return { ...(inputs.scanResultFromRun?.(stored, result) ?? stored), activeStep: "options" };
    }
    const own = running.finishedRun?.(stored, outcome);
    if (own) {
      return own;
    }
  }
  const base = finished ? (running.forgetRun?.(record) ?? record) : record;
  return {
    ...base,
    activeStep: finished ? "results" : "running",
    job: wizardJobFromSnapshot(snapshot, finished ? false : record.job.cancelling),
    result,
    ...(finished ? { pendingInputPaths: [] } : {}),
  };
}

// The controller's wizard-update slot. A "job-complete" while a start is in flight is noted so
// the start's answer is not tracked as running.
export function updateToolWizardFromJob(state: AppState, snapshot: JobSnapshot, finished: boolean): AppState {
  const toolId = snapshot.tool_id;
  let next = withToolWizardState(state, toolId, nextWizardFromJob(getToolWizardState(state, toolId), snapshot, finished));
  if (finished && next.jobStart) {
    next = { ...next, jobStart: { ...next.jobStart, completedTools: [...next.jobStart.completedTools, toolId] } };
  }
  return next;
}

// Cancel on the running step: the card switches to its stopping form at once; the job's own
// "job-complete" moves the wizard on.
export const cancelJob: ActionHandler = (element, _event, controller) => {
  const toolId = element.dataset.toolId ?? "";
  changeRecord(controller, toolId, (record) => ({ ...record, job: { ...record.job, cancelling: true } }));
  if (controller.state.job?.state === "running" && controller.state.job.tool_id === toolId) {
    controller.scheduleProgressPatch();
  } else {
    controller.render();
  }
  controller.backend.cancelJob().catch(() => {});
};

// The results step's buttons. Each acts on the raw values of the record, never on shown text.
export const resultsStartOver: ActionHandler = (element, _event, controller) => {
  resetToolWizard(controller, element.dataset.toolId ?? "");
};

// "Try again" after a failure: back to the step the run started from, every choice as it was.
export function retryRecord<R extends ToolWizardState>(toolId: string, record: R): R {
  const steps = visibleStepperSteps(getToolWizardConfig(toolId));
  const { destination, running } = wizardSlots(toolId);
  const kept = destination.closeOverlays?.(running.forgetRun?.(record) ?? record) ?? record;
  return {
    ...kept,
    activeStep: steps[steps.length - 1] ?? "input",
    result: undefined,
    pendingInputPaths: undefined,
    job: { message: "", progress: 0, cancelling: false },
    destinationOverlayOpen: false,
  } as R;
}

export const resultsTryAgain: ActionHandler = (element, _event, controller) => {
  const toolId = element.dataset.toolId ?? "";
  changeRecord(controller, toolId, (record) => retryRecord(toolId, record));
  controller.backend.clearJob().catch(() => {});
  controller.render();
};

export const resultsResume: ActionHandler = (element, _event, controller) => resumeToolJob(controller, element.dataset.toolId ?? "");

export const copyError: ActionHandler = async (element, _event, controller) => {
  const toolId = element.dataset.toolId ?? "";
  const result = getToolWizardState(controller.state, toolId).result;
  if (!result) {
    return;
  }
  try {
    await navigator.clipboard.writeText(errorText(toolId, result));
  } catch (failure) {
    console.error("Could not copy the error:", failure);
  }
};

// Opens a result with the system; when there is nothing to open (the folder was moved or
// removed since), a message says so with the core's reason.
export async function openOrTellWhy(controller: PageController, path: string, title: string): Promise<void> {
  try {
    await controller.backend.openPath(path);
  } catch (failure) {
    await controller.backend
      .showMessage(formatThrownError(failure, `There is nothing to open at '${path}'.`), { title, kind: "error" })
      .catch(() => false);
  }
}

export const openOutput: ActionHandler = async (element, _event, controller) => {
  const path = element.dataset.path ?? "";
  if (path !== "") {
    await openOrTellWhy(controller, path, element.textContent?.trim() || "Open folder");
  }
};

export const wizardJobActions: Record<string, { handler: ActionHandler }> = {
  "cancel-job": { handler: cancelJob },
  "results-start-over": { handler: resultsStartOver },
  "results-try-again": { handler: resultsTryAgain },
  "results-resume": { handler: resultsResume },
  "copy-error": { handler: copyError },
  "open-output": { handler: openOutput },
};
