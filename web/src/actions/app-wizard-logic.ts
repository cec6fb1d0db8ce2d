// Wizard records into job requests, starting and resuming jobs, and the wizards moved on by the
// core's job events. Request bodies are never logged: they carry the password.
import { formatThrownError } from "../api/backend";
import type { JobSnapshot, RunResult, StartJobRequest } from "../api/types";
import { withToolWizardState, type AppState } from "../domain/app-state";
import type { ActionHandler, PageController } from "../domain/page-controller";
import { toolNeedsHelpers } from "../domain/catalogue";
import { mergeCandidatePaths, mergeJobOutputPath } from "../domain/combine-order";
import { combineProfiles } from "../domain/combine-profiles";
import { videoScaleOption } from "../tools/video-convert/rules";
import { videoFromAudioVisualInputs } from "../tools/video-from-audio/rules";
import { destinationJobOptions, DEFAULT_UNIQUE_SUBSTRING } from "../domain/destination";
import { createInputEntry, flattenFolderInputPaths, flattenInputPaths, type ToolInputEntry } from "../domain/tool-input";
import { destinationContext, destinationPreferenceUpdatesForTool, getToolWizardState, visibleStepperSteps } from "../domain/wizard";
import { type DestinationContext, type ToolWizardState } from "../domain/wizard-state";
import { getToolWizardConfig } from "../domain/wizard-config";
import { wizardHooks } from "../domain/wizard-hooks";
import { errorText } from "../ui/wizard/results-step";
import { changeRecord, resetToolWizard } from "./wizard-actions";

export const startFailureFallback = "Could not start this task. Please try again.";

const combineTools = new Set(["pdf_merge", "video_merge"]);
const combineExtension: Record<string, string> = { pdf_merge: ".pdf", video_merge: ".mp4" };

export function localFailureResult(text: string): RunResult {
  return { ok: false, cancelled: false, message: text, summary: text, output_path: "", output_count: 0, bytes_before: 0, bytes_after: 0 };
}

// The combine tools' output file: the folder and name with the tool's extension, else the file chosen.
export function combineOutputPath(toolId: string, record: ToolWizardState): string {
  const profile = combineProfiles[toolId];
  if (profile) {
    return mergeJobOutputPath(record, profile);
  }
  const folder = record.mergeOutputDirectory.trim();
  const name = record.mergeOutputFilename.trim();
  if (folder !== "" && name !== "") {
    const extension = combineExtension[toolId] ?? "";
    const file = name.toLowerCase().endsWith(extension) ? name : `${name}${extension}`;
    return folder.endsWith("/") ? `${folder}${file}` : `${folder}/${file}`;
  }
  return record.outputFile.trim();
}

const flag = (value: boolean) => (value ? "true" : "false");

function requestInputs(toolId: string, record: ToolWizardState, inputs: readonly string[] | undefined): string[] {
  if (toolId === "duplicate_file_finder") {
    return flattenFolderInputPaths(record.inputEntries);
  }
  if (combineTools.has(toolId)) {
    // Files taken out of the order stay out of every fallback too.
    return record.mergeOrderPaths.length > 0 ? [...record.mergeOrderPaths] : mergeCandidatePaths(record);
  }
  return inputs ? [...inputs] : flattenInputPaths(record.inputEntries);
}

export function buildStartJobRequest(
  toolId: string,
  given: ToolWizardState,
  inputs?: readonly string[],
): StartJobRequest {
  const config = getToolWizardConfig(toolId);
  const hooks = wizardHooks(toolId);
  const record = combineTools.has(toolId) ? hooks.prepareJob?.(given, undefined) ?? given : given;
  const request: StartJobRequest = {
    tool_id: toolId,
    inputs: requestInputs(toolId, record, inputs),
    urls: config.showUrlInput ? [...record.urls] : [],
    dry_run: false,
  };
  if (record.preset !== "") {
    request.preset = record.preset;
  }
  if (config.showPasswordInput && record.password !== "") {
    request.password = record.password;
  }
  let options: Record<string, string> = {};
  if (config.usesDestinationOverlay) {
    const fields = destinationJobOptions(record.destination);
    options = fields.options;
    if (fields.outputDir !== undefined) {
      request.output_dir = fields.outputDir;
    }
  } else if (config.requiresOutputFile && (combineTools.has(toolId) ? combineOutputPath(toolId, record) : record.outputFile) !== "") {
    request.output = combineTools.has(toolId) ? combineOutputPath(toolId, record) : record.outputFile;
    if (toolId === "pdf_merge") {
      options = { conflict_mode: "add_timestamp", unique_substring: DEFAULT_UNIQUE_SUBSTRING };
    } else if (toolId === "video_merge") {
      options = hooks.transitionOptions?.(record, Math.max(0, request.inputs.length - 1)) ?? {};
    }
  } else if (record.outputDir !== "") {
    request.output_dir = record.outputDir;
  }
  options = toolOptions(toolId, record, request, options);
  if (Object.keys(options).length > 0) {
    request.options = options;
  }
  return request;
}

// The keys of each tool, replacing or added to the frame's options.
function toolOptions(toolId: string, record: ToolWizardState, request: StartJobRequest, frame: Record<string, string>): Record<string, string> {
  const hooks = wizardHooks(toolId);
  switch (toolId) {
    case "pdf_password": {
      const mode = record.passwordMode || "protect";
      const destination = hooks.passwordJobDestination?.(record) ?? { mode: "in_place_suffix", folder: "", marker: "" };
      request.password = record.password;
      if (destination.mode === "output_directory" && destination.folder !== "") {
        request.output_dir = destination.folder;
      }
      return {
        mode,
        destination_mode: destination.mode,
        destination_folder: destination.folder,
        conflict_mode: "add_timestamp",
        unique_substring: destination.marker || (mode === "unlock" ? "unlocked" : "locked"),
      };
    }
    case "pdf_split":
      return {
        ...frame,
        split_mode: record.splitMode,
        specific_pages: record.splitPagesSpec,
        pages_per_chunk: String(Math.max(2, Math.floor(record.splitPagesPerChunk) || 2)),
        extract_images: flag(record.splitExtractImages),
        image_name_mode: record.splitImageNameMode,
      };
    case "media_download": {
      const folder = record.mediaOutputDirectory.trim() || (record.mediaDefaultSaveFolder ?? "").trim();
      if (folder !== "") {
        request.output_dir = folder;
      } else {
        delete request.output_dir;
      }
      const options: Record<string, string> = {
        safe_filenames: flag(record.safeFilenames),
        convert_for_compatibility: flag(record.convertForCompatibility),
        unique_substring: record.mediaUniqueSubstring.trim() || DEFAULT_UNIQUE_SUBSTRING,
        conflict_mode: "add_timestamp",
      };
      if ((record.resumeUrlIndex ?? 0) > 0) {
        options.start_url_index = String(record.resumeUrlIndex);
      }
      return options;
    }
    case "video_from_audio":
      request.visual_inputs = videoFromAudioVisualInputs(record);
      return hooks.jobOptions?.(record) ?? {};
    case "video_convert":
      return {
        ...frame,
        output_format: record.videoConvertOutputFormat,
        scale: videoScaleOption(record.videoConvertResolution),
        fps: record.videoConvertFps === "original" ? "" : record.videoConvertFps,
      };
    case "audio_edit":
    case "video_edit":
      return {
        ...frame,
        operations:
          hooks.operationsJson?.(record) ??
          JSON.stringify(toolId === "audio_edit" ? record.audioEditOperations : record.videoEditOperations),
      };
    case "duplicate_file_finder":
      return record.duplicateJobPhase === "scan"
        ? { compare_method: "content_hash", file_scope: "all", action: "scan" }
        : {
            compare_method: "content_hash",
            action: record.duplicateAction,
            move_folder: record.duplicateMoveFolder,
            apply_plan_json: hooks.applyPlanJson?.(record) ?? "{}",
          };
    case "temp_files_cleaner":
      return hooks.jobOptions?.(record) ?? {};
    case "cleanup_disk":
      // Added folders belong to the deep scan only.
      return {
        action: "scan",
        scan_preset: record.cleanupScanPreset,
        extra_roots: record.cleanupScanPreset === "deep" ? record.cleanupExtraRoots.join(",") : "",
      };
    default:
      return frame;
  }
}

export function buildStartJobRequestWithCookies(
  toolId: string,
  record: ToolWizardState,
  browser: string,
  inputs?: readonly string[],
): StartJobRequest {
  const request = buildStartJobRequest(toolId, record, inputs);
  if (toolId === "media_download") {
    request.options = { ...request.options, cookies_browser: browser.trim() || "auto" };
  }
  return request;
}

interface Pending {
  inputs: string[];
  urls: string[];
  urlIndex: number;
}

function pendingOf(record: ToolWizardState): Pending {
  return {
    inputs: record.pendingInputPaths ?? record.result?.pending_input_paths ?? [],
    urls: record.result?.pending_urls ?? [],
    urlIndex: record.result?.resume_url_index ?? 0,
  };
}

const readyFileEntries = (paths: readonly string[]): ToolInputEntry[] =>
  paths.map((path) => ({ ...createInputEntry(path, "file", "ready"), discoveredPaths: [path] }));

// The tools whose stopped jobs resume with the files they left.
const fileResumeTools = new Set(["pdf_compress", "video_edit", "pdf_password"]);

// The record a resume starts from, or nothing when there is nothing left to run.
export function resumeRecord(toolId: string, record: ToolWizardState): ToolWizardState | undefined {
  const pending = pendingOf(record);
  const base: ToolWizardState = { ...record, activeStep: "destination", destinationOverlayOpen: false };
  if (fileResumeTools.has(toolId) && pending.inputs.length > 0) {
    const next: ToolWizardState = {
      ...base,
      inputEntries: readyFileEntries(pending.inputs),
      inputAlert: undefined,
      pendingInputPaths: [...pending.inputs],
      passwordDestinationOverlayOpen: false,
    };
    if (toolId !== "pdf_compress") {
      return next;
    }
    return {
      ...next,
      compressResumeMergePending: true,
      compressPriorFileNames: [...(record.result?.file_names ?? [])],
      compressPriorBytesBefore: [...(record.result?.file_bytes_before ?? [])],
      compressPriorBytesAfter: [...(record.result?.file_bytes_after ?? [])],
    };
  }
  if (toolId === "media_download" && (pending.urls.length > 0 || pending.urlIndex > 0)) {
    const urls = pending.urls.length > 0 ? [...pending.urls] : [...record.urls];
    return {
      ...base,
      urls,
      urlText: urls.join("\n"),
      resumeUrlIndex: pending.urls.length > 0 ? undefined : pending.urlIndex,
      mediaDestinationOverlayOpen: false,
    };
  }
  return undefined;
}

export function buildResumeStartJobRequest(toolId: string, record: ToolWizardState): StartJobRequest | undefined {
  const next = resumeRecord(toolId, record);
  if (!next) {
    return undefined;
  }
  return buildStartJobRequest(toolId, next, toolId === "media_download" ? undefined : next.pendingInputPaths);
}

// A resumed compression's result over all its files.
export function mergeCompressRunResult(record: ToolWizardState, result: RunResult): RunResult {
  const names = [...(record.compressPriorFileNames ?? []), ...(result.file_names ?? [])];
  const before = [...(record.compressPriorBytesBefore ?? []), ...(result.file_bytes_before ?? [])];
  const after = [...(record.compressPriorBytesAfter ?? []), ...(result.file_bytes_after ?? [])];
  const sum = (values: number[]) => values.reduce((total, value) => total + value, 0);
  return {
    ...result,
    file_names: names,
    file_bytes_before: before,
    file_bytes_after: after,
    bytes_before: sum(before),
    bytes_after: sum(after),
    output_count: names.length,
    ...(result.files_discovered === undefined ? {} : { files_discovered: result.files_discovered + (record.compressPriorFileNames?.length ?? 0) }),
  };
}

function runningMessage(toolId: string, record: ToolWizardState): string {
  switch (toolId) {
    case "media_download":
      return "Getting your download ready.";
    case "duplicate_file_finder":
      return record.duplicateJobPhase === "cleanup" ? "Cleaning up duplicate files." : "Scanning folders for duplicates.";
    case "temp_files_cleaner":
      return record.tempJobPhase === "cleanup" ? "Cleaning up temporary files." : "Scanning temporary storage locations.";
    default:
      return "Getting your document task ready.";
  }
}

const clearedCounters = {
  jobCompletedFiles: undefined,
  jobTotalFiles: undefined,
  jobCurrentFile: undefined,
  jobBytesSaved: undefined,
  jobCurrentFileProgress: undefined,
};

let startCounter = 0;

function cookiesBrowser(state: AppState): string {
  return state.preferences?.values.media_cookies_browser ?? "auto";
}

export async function startToolJob(controller: PageController, toolId: string, inputs?: readonly string[]): Promise<void> {
  if ((toolNeedsHelpers(toolId) && controller.state.helpersSetup.status !== "ready") || controller.isJobStartInFlight) {
    return;
  }
  controller.isJobStartInFlight = true;
  startCounter += 1;
  const number = startCounter;
  try {
    const remembered = { job: controller.state.job ?? null, toolId: controller.state.activeJobToolId };
    const updates = destinationPreferenceUpdatesForTool(toolId, getToolWizardState(controller.state, toolId));
    if (Object.keys(updates).length > 0) {
      await controller.backend.savePreferences(updates).catch(() => {});
    }
    controller.update((state) => ({ ...state, activeJobToolId: toolId, jobStart: { number, toolId, completedTools: [] } }));
    changeRecord(controller, toolId, (record) => ({
      ...record,
      ...clearedCounters,
      activeStep: "running",
      jobProgress: 0.1,
      jobCancelling: false,
      jobMessage: runningMessage(toolId, record),
    }));
    controller.render();
    const request = buildStartJobRequestWithCookies(
      toolId,
      getToolWizardState(controller.state, toolId),
      cookiesBrowser(controller.state),
      inputs,
    );
    let snapshot: JobSnapshot;
    try {
      snapshot = await controller.backend.startJob(request);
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
    ...record,
    activeStep: "results",
    jobProgress: 0,
    jobMessage: message,
    jobCancelling: false,
    result: localFailureResult(message),
    ...clearedMerge,
  }));
  controller.render();
}

export async function resumeToolJob(controller: PageController, toolId: string): Promise<void> {
  const record = getToolWizardState(controller.state, toolId);
  const next = resumeRecord(toolId, record);
  if (!next) {
    changeRecord(controller, toolId, (current) => ({ ...current, activeStep: "destination", destinationOverlayOpen: false }));
    controller.render();
    return;
  }
  changeRecord(controller, toolId, () => next);
  controller.backend.clearJob().catch(() => {});
  await startToolJob(controller, toolId, toolId === "media_download" ? undefined : next.pendingInputPaths);
}

// Next on the input step of a scanning tool: a fresh scan.
export async function startScanJob(controller: PageController, toolId: string): Promise<void> {
  changeRecord(controller, toolId, (record) => {
    switch (toolId) {
      case "duplicate_file_finder":
        return { ...record, duplicateJobPhase: "scan", duplicateScanResult: undefined, duplicateConfirmOpen: false, duplicateConfirmAccepted: false, duplicateConfirmSnapshot: undefined };
      case "cleanup_disk":
        return { ...record, cleanupJobPhase: "scan", cleanupScanResult: undefined, cleanupConfirmOpen: false, cleanupConfirmTarget: undefined, cleanupSessionBytesReclaimed: 0, cleanupSessionActions: [] };
      case "temp_files_cleaner":
        return { ...record, tempJobPhase: "scan", tempScanResult: undefined, tempConfirmOpen: false, tempConfirmAccepted: false, tempConfirmSnapshot: undefined, tempCleanupSelection: [] };
      default:
        return record;
    }
  });
  await startToolJob(controller, toolId);
}

// Next on the destination step.
export async function destinationNext(controller: PageController, toolId: string): Promise<void> {
  const hooks = wizardHooks(toolId);
  const record = getToolWizardState(controller.state, toolId);
  if (toolId === "cleanup_disk") {
    controller.update((state) => ({ ...state, activeToolId: "dashboard" }));
    controller.render();
    controller.backend.clearJob().catch(() => {});
    return;
  }
  if (toolId === "duplicate_file_finder" || toolId === "temp_files_cleaner") {
    const accepted = toolId === "duplicate_file_finder" ? record.duplicateConfirmAccepted : record.tempConfirmAccepted;
    if (!accepted) {
      const prepared = hooks.prepareCleanupConfirmation?.(record);
      if (prepared) {
        changeRecord(controller, toolId, () => prepared);
        controller.render();
      }
      return;
    }
    return startCleanupJob(controller, toolId);
  }
  if (combineTools.has(toolId)) {
    const context: DestinationContext = destinationContext(controller.state);
    const prepared = hooks.prepareJob?.(record, context) ?? record;
    const check = hooks.startCheck?.(prepared) ?? { ok: true };
    if (!check.ok) {
      const text = check.hint || "Add at least two files to combine.";
      changeRecord(controller, toolId, () => ({ ...prepared, activeStep: "results", jobProgress: 0, jobMessage: text, result: localFailureResult(text) }));
      controller.render();
      return;
    }
    changeRecord(controller, toolId, () => prepared);
  }
  if (toolId === "video_from_audio") {
    changeRecord(controller, toolId, (current) => hooks.prepareSummary?.(current) ?? current);
  }
  await startToolJob(controller, toolId);
}

// The clean-up of a confirmed plan; also what accepting in the confirmation overlay runs.
export async function startCleanupJob(controller: PageController, toolId: string): Promise<void> {
  changeRecord(controller, toolId, (record) =>
    toolId === "duplicate_file_finder"
      ? { ...record, duplicateJobPhase: "cleanup", duplicateConfirmOpen: false, duplicateConfirmAccepted: false }
      : { ...record, tempJobPhase: "cleanup", tempConfirmOpen: false, tempConfirmAccepted: false },
  );
  await startToolJob(controller, toolId);
}

const clearedMerge = {
  compressResumeMergePending: false,
  compressPriorFileNames: undefined,
  compressPriorBytesBefore: undefined,
  compressPriorBytesAfter: undefined,
};

function snapshotOutcome(snapshot: JobSnapshot, result: RunResult | undefined): "cancelled" | "ok" | "failed" {
  if (snapshot.state === "cancelled" || result?.cancelled) {
    return "cancelled";
  }
  return (result ? result.ok : snapshot.state === "finished") ? "ok" : "failed";
}

// The wizard of the snapshot's tool after a "job-progress" (finished false) or a "job-complete".
export function nextWizardFromJob(record: ToolWizardState, snapshot: JobSnapshot, finished: boolean): ToolWizardState {
  const toolId = snapshot.tool_id;
  let result = snapshot.result ?? record.result;
  if (finished) {
    const outcome = snapshotOutcome(snapshot, result);
    // A resumed compression's result covers every earlier run, stopped again or not, so the next resume carries it on.
    if (toolId === "pdf_compress" && record.compressResumeMergePending && snapshot.result) {
      result = mergeCompressRunResult(record, snapshot.result);
    }
    const stored = { ...record, jobCancelling: false, result };
    if (fileResumeTools.has(toolId) && outcome === "cancelled") {
      return {
        ...stored,
        activeStep: "results",
        jobProgress: snapshot.progress,
        jobMessage: snapshot.message,
        pendingInputPaths: [...(result?.pending_input_paths ?? [])],
        ...clearedMerge,
      };
    }
    if (toolId === "media_download" && outcome === "cancelled") {
      return { ...stored, activeStep: "results", jobProgress: snapshot.progress, jobMessage: snapshot.message };
    }
    const scanPhase =
      (toolId === "duplicate_file_finder" && record.duplicateJobPhase === "scan") ||
      toolId === "cleanup_disk" ||
      (toolId === "temp_files_cleaner" && record.tempJobPhase === "scan");
    if (scanPhase) {
      if (outcome === "cancelled") {
        return { ...stored, activeStep: "input", ...droppedScan(toolId) };
      }
      if (outcome === "failed" || !result) {
        return { ...stored, activeStep: "results" };
      }
      return { ...scanResultFromRun(toolId, stored, result), activeStep: "options" };
    }
    if (toolId === "temp_files_cleaner") {
      const cleared = { tempConfirmOpen: false, tempConfirmAccepted: false };
      return { ...stored, ...cleared, activeStep: outcome === "cancelled" ? "destination" : "results" };
    }
  }
  return {
    ...record,
    activeStep: finished ? "results" : "running",
    jobProgress: snapshot.progress,
    jobMessage: snapshot.message,
    jobCompletedFiles: snapshot.completed_files ?? undefined,
    jobTotalFiles: snapshot.total_files ?? undefined,
    jobCurrentFile: snapshot.current_file ?? undefined,
    jobBytesSaved: snapshot.bytes_saved ?? undefined,
    jobCurrentFileProgress: snapshot.current_file_progress ?? undefined,
    jobCancelling: finished ? false : record.jobCancelling,
    result,
    ...(finished
      ? {
          pendingInputPaths: [],
          ...clearedMerge,
        }
      : {}),
  };
}

function droppedScan(toolId: string): Partial<ToolWizardState> {
  if (toolId === "duplicate_file_finder") {
    return { duplicateScanResult: undefined };
  }
  return toolId === "cleanup_disk" ? { cleanupScanResult: undefined } : { tempScanResult: undefined };
}

function scanResultFromRun(toolId: string, record: ToolWizardState, result: RunResult): ToolWizardState {
  const own = wizardHooks(toolId).scanResultFromRun;
  if (own) {
    return own(record, result);
  }
  if (toolId === "duplicate_file_finder") {
    return { ...record, duplicateScanResult: { ...(result.duplicate_finder ?? {}) } };
  }
  if (toolId === "cleanup_disk") {
    return { ...record, cleanupScanResult: { ...(result.cleanup_disk ?? {}) } };
  }
  return { ...record, tempScanResult: { ...(result.temp_files_cleaner ?? {}) } };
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
  changeRecord(controller, toolId, (record) => ({ ...record, jobCancelling: true }));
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
export function retryRecord(toolId: string, record: ToolWizardState): ToolWizardState {
  const steps = visibleStepperSteps(getToolWizardConfig(toolId));
  return {
    ...record,
    ...clearedCounters,
    ...clearedMerge,
    activeStep: steps[steps.length - 1] ?? "input",
    result: undefined,
    pendingInputPaths: undefined,
    jobProgress: 0,
    jobMessage: "",
    jobCancelling: false,
    destinationOverlayOpen: false,
    passwordDestinationOverlayOpen: false,
    mergeDestinationOverlayOpen: false,
    mediaDestinationOverlayOpen: false,
  };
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

export const openOutput: ActionHandler = async (element, _event, controller) => {
  const path = element.dataset.path ?? "";
  if (path === "") {
    return;
  }
  try {
    await controller.backend.openPath(path);
  } catch (failure) {
    console.error("Could not open folder:", failure);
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
