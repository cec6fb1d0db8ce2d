// The page a wizard shows while its job runs: heading, scan or batch bars, counters, the file
// being worked on and Cancel; patched in place between renders. It reads the job from the
// record alone. A tool's own heading and card come from its running slot, built from the
// pieces here.
import type { AppState } from "../../domain/app-state";
import { formatSavedAmount } from "../../domain/format";
import type { Heading, RunningContext, RunningLabels, RunningPresentation } from "../../domain/run-pages";
import type { ToolWizardState } from "../../domain/wizard-state";
import { wizardSlots } from "../../domain/wizard-slots";
import { html, raw, type Markup } from "../../markup";
import { tooltipAttributes } from "../widgets/tooltip";
import { progressFieldAttribute, progressSurfaceAttribute, runningCardSurface, type PatchResult } from "../progress-surfaces";

export type { Heading, RunningContext, RunningLabels, RunningPresentation };

function scanPhase(record: ToolWizardState): RunningContext["phase"] {
  const isScanning = wizardSlots(record.toolId).inputs.isScanning;
  if (!isScanning) {
    return undefined;
  }
  return isScanning(record) ? "scan" : "cleanup";
}

export function runningContextFromRecord(record: ToolWizardState): RunningContext {
  const job = record.job;
  return {
    toolId: record.toolId,
    message: job.message,
    progress: job.progress,
    cancelling: job.cancelling,
    completedFiles: job.completedFiles,
    totalFiles: job.totalFiles,
    currentFile: job.currentFile,
    bytesSaved: job.bytesSaved,
    currentFileProgress: job.currentFileProgress,
    phase: scanPhase(record),
  };
}

export function runningHeading(toolId: string, cancelling: boolean): Heading {
  const { running } = wizardSlots(toolId);
  if (cancelling && running.worksThroughFiles) {
    return { title: "Aborting the process...", subtitle: "Please wait — stopping as soon as the current step finishes." };
  }
  if (running.heading) {
    return { ...running.heading };
  }
  if (toolId.startsWith("audio_")) {
    return { title: "Working on your audio...", subtitle: "Please wait while we finish processing." };
  }
  if (toolId.startsWith("video_")) {
    return { title: "Working on your video...", subtitle: "Please wait while we finish processing." };
  }
  return { title: "Working on your files...", subtitle: "Please wait while we finish this step." };
}

export const stopWait = "Please wait — stopping as soon as we can.";
export const scanLabels: RunningLabels = {
  batch: "Scanning locations",
  completed: "Completed",
  remaining: "Remaining",
  saved: "Saved so far",
  fileBar: "Current file progress",
  current: "Current location",
  placeholder: "Waiting for the next location...",
};
export const fileLabels: RunningLabels = { ...scanLabels, batch: "Processing files", current: "Currently processing", placeholder: "Waiting for the next file..." };

// The figures of every card, each section hidden.
export function runningFigures(context: RunningContext): Omit<RunningPresentation, "heading" | "labels"> {
  const total = context.totalFiles ?? 0;
  const completed = context.completedFiles ?? 0;
  const active = total > 0 ? Math.min(completed + 1, total) : 0;
  const fileProgress = context.currentFileProgress;
  return {
    batchCount: `${active} of ${total}`,
    percent: Math.min(100, Math.max(0, Math.round(context.progress * 100))),
    completed,
    remaining: total > 0 ? Math.max(0, total - completed - 1) : 0,
    saved: (({ value, unit }) => `${value} ${unit}`)(formatSavedAmount(Math.max(0, context.bytesSaved ?? 0))),
    fileBarPercent: fileProgress !== undefined && fileProgress > 0 ? Math.round(Math.max(0.05, fileProgress) * 100) : undefined,
    currentFile: (context.currentFile ?? "").trim(),
    showsScan: false,
    showsBatch: false,
    showsStats: false,
    showsSaved: false,
    showsCurrentFile: false,
    showsFileBar: false,
  };
}

// A scan's card: one bar while there is one location, the batch with its counts for more.
export function scanningPresentation(context: RunningContext, heading: Heading, labels: RunningLabels, saved = false): RunningPresentation {
  const many = (context.totalFiles ?? 0) > 1;
  return {
    ...runningFigures(context),
    heading,
    labels,
    ...(many ? { showsBatch: true, showsStats: true, showsSaved: saved, showsCurrentFile: true } : { showsScan: true }),
  };
}

// The card of a job working through files or links: the current one with its bar, and the
// batch with its counts where they count items.
export function itemsPresentation(context: RunningContext, counted: boolean, labels: RunningLabels = fileLabels): RunningPresentation {
  return {
    ...runningFigures(context),
    heading: runningHeading(context.toolId, context.cancelling),
    labels,
    showsBatch: counted,
    showsStats: counted,
    // Only once the progress carries bytes saved: a download or a split saves nothing, and
    // nothing is saved before a file is written.
    showsSaved: counted && (context.bytesSaved ?? 0) > 0,
    showsCurrentFile: true,
    showsFileBar: true,
  };
}

export function buildRunningProgressPresentation(context: RunningContext): RunningPresentation {
  const own = wizardSlots(context.toolId).running.presentation;
  return own ? own(context) : itemsPresentation(context, (context.totalFiles ?? 0) > 1);
}

const field = (name: string) => raw(` ${progressFieldAttribute}="${name}"`);

// The fill is scaled, not sized: a new value needs no layout. An unknown amount is a sliding
// fill of its own width.
const fillTransform = (percent: number | undefined) => (percent === undefined ? "" : `scaleX(${percent / 100})`);

function bar(name: string, label: string, percent: number | undefined): Markup {
  // An unknown amount is a bar without a value.
  const value = percent === undefined ? "" : html` aria-valuenow="${percent}"`;
  const state = percent === undefined ? " is-indeterminate" : "";
  const style = percent === undefined ? "" : html` style="transform: ${fillTransform(percent)}"`;
  return html`<div class="app-progress app-progress-scaled${state}" role="progressbar" aria-label="${label}" aria-valuemin="0" aria-valuemax="100"${value}${field(`${name}-container`)}><div class="app-progress-fill"${field(name)}${style}></div></div>`;
}

function renderSections(p: RunningPresentation): Markup {
  const scan = p.showsScan
    ? html`<section class="app-running-section"${field("scan-section")}><p class="app-running-label">Scanning folders</p>${bar("scan-bar", "Scanning folders", p.percent)}</section>`
    : "";
  const batch = p.showsBatch
    ? html`<section class="app-running-section"${field("batch-section")}><p class="app-running-label">${p.labels.batch} <span${field("batch-count")}>${p.batchCount}</span></p>${bar("batch-bar", p.labels.batch, p.percent)}</section>`
    : "";
  const saved = p.showsSaved
    ? html`<div class="app-running-stat"><span class="app-running-stat-label">${p.labels.saved}</span><span class="app-running-stat-value"${field("stat-saved")}>${p.saved}</span></div>`
    : "";
  const stats = p.showsStats
    ? html`<div class="app-running-stats"${field("stats-section")}><div class="app-running-stat"><span class="app-running-stat-label">${p.labels.completed}</span><span class="app-running-stat-value"${field("stat-completed")}>${p.completed}</span></div><div class="app-running-stat"><span class="app-running-stat-label">${p.labels.remaining}</span><span class="app-running-stat-value"${field("stat-remaining")}>${p.remaining}</span></div>${saved}</div>`
    : "";
  const fileBar = p.showsFileBar ? bar("file-bar", p.labels.fileBar, p.fileBarPercent) : "";
  const current = p.showsCurrentFile
    ? html`<section class="app-running-section"><p class="app-running-label">${p.labels.current}</p><p class="app-running-file"${field("current-file")}${tooltipAttributes(p.currentFile)}>${p.currentFile || p.labels.placeholder}</p>${fileBar}</section>`
    : "";
  return html`${scan}${batch}${stats}${current}`;
}

export function renderRunningStep(context: RunningContext): Markup {
  const p = buildRunningProgressPresentation(context);
  const cancel = context.cancelling
    ? html`<button type="button" class="button" data-action="cancel-job" data-tool-id="${context.toolId}"${field("cancel")} disabled>Cancelling...</button>`
    : html`<button type="button" class="button" data-action="cancel-job" data-tool-id="${context.toolId}"${field("cancel")}>Cancel</button>`;
  return html`<div class="box app-running-card" ${raw(progressSurfaceAttribute)}="${runningCardSurface}" data-running-tool="${context.toolId}"><header class="app-running-heading" aria-live="polite"><h2 class="title is-5"${field("title")}>${p.heading.title}</h2><p${field("subtitle")}>${p.heading.subtitle}</p></header>${renderSections(p)}<div class="app-running-actions">${cancel}</div></div>`;
}

// The card's fields by name, found in one pass.
type Fields = ReadonlyMap<string, HTMLElement>;

function fieldsOf(surface: HTMLElement): Fields {
  const fields = new Map<string, HTMLElement>();
  for (const element of Array.from(surface.querySelectorAll<HTMLElement>(`[${progressFieldAttribute}]`))) {
    const name = element.getAttribute(progressFieldAttribute);
    if (name !== null && !fields.has(name)) {
      fields.set(name, element);
    }
  }
  return fields;
}

// A new text goes into the field's one text node: no node is made and the frame lays out and
// paints that text alone.
function setText(fields: Fields, name: string, text: string): void {
  const element = fields.get(name);
  if (!element) {
    return;
  }
  const node = element.firstChild;
  if (node !== null && node === element.lastChild && node.nodeType === Node.TEXT_NODE) {
    if ((node as Text).data !== text) {
      (node as Text).data = text;
    }
  } else if (element.textContent !== text) {
    element.textContent = text;
  }
}

function setBar(fields: Fields, name: string, percent: number | undefined): void {
  const fill = fields.get(name);
  const container = fields.get(`${name}-container`);
  if (!fill || !container) {
    return;
  }
  const transform = fillTransform(percent);
  if (fill.style.transform !== transform) {
    fill.style.transform = transform;
  }
  const value = percent === undefined ? null : String(percent);
  if (container.getAttribute("aria-valuenow") === value) {
    return;
  }
  container.classList.toggle("is-indeterminate", value === null);
  if (value === null) {
    container.removeAttribute("aria-valuenow");
  } else {
    container.setAttribute("aria-valuenow", value);
  }
}

// The shown running card brought up to the record; a full render only when a section must
// appear or go.
export function patchWizardRunningProgress(root: HTMLElement, state: AppState): PatchResult {
  const toolId = state.job?.tool_id ?? state.activeToolId;
  const record = state.toolWizardStates[toolId];
  const surface = root.querySelector<HTMLElement>(`[${progressSurfaceAttribute}="${runningCardSurface}"][data-running-tool="${toolId}"]`);
  if (!record || record.activeStep !== "running") {
    return "noop";
  }
  if (!surface) {
    // The wizard moved to running (an adopted job's first event): the card must be drawn.
    return "needsFullRender";
  }
  const p = buildRunningProgressPresentation(runningContextFromRecord(record));
  const fields = fieldsOf(surface);
  const shown = (name: string) => fields.has(name);
  if (
    shown("scan-section") !== p.showsScan ||
    shown("batch-section") !== p.showsBatch ||
    shown("stats-section") !== p.showsStats ||
    shown("stat-saved") !== p.showsSaved ||
    shown("current-file") !== p.showsCurrentFile ||
    shown("file-bar") !== p.showsFileBar
  ) {
    return "needsFullRender";
  }
  setText(fields, "title", p.heading.title);
  setText(fields, "subtitle", p.heading.subtitle);
  setText(fields, "batch-count", p.batchCount);
  setText(fields, "stat-completed", String(p.completed));
  setText(fields, "stat-remaining", String(p.remaining));
  setText(fields, "stat-saved", p.saved);
  setBar(fields, "scan-bar", p.percent);
  setBar(fields, "batch-bar", p.percent);
  setBar(fields, "file-bar", p.fileBarPercent);
  const current = fields.get("current-file");
  if (current) {
    setText(fields, "current-file", p.currentFile || p.labels.placeholder);
    if (p.currentFile === "") {
      current.removeAttribute("data-tooltip");
    } else if (current.getAttribute("data-tooltip") !== p.currentFile) {
      current.setAttribute("data-tooltip", p.currentFile);
      current.setAttribute("data-tooltip-placement", "top");
    }
  }
  const cancel = fields.get("cancel") as HTMLButtonElement | undefined;
  const cancelling = record.job.cancelling;
  if (cancel && cancel.disabled !== cancelling) {
    cancel.disabled = cancelling;
    cancel.textContent = cancelling ? "Cancelling..." : "Cancel";
  }
  return "patched";
}
