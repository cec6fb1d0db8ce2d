// What a tool's screen and run bring to the wizard, in five slots: its inputs, its options
// (the visuals, order and options steps), its destination, its running page and its results
// pages. A slot or a member a tool leaves out takes the frame's default (accept, the frame's
// texts, the general destination, a run through files).
import type { RunResult, StartJobRequest } from "../api/types";
import type { Markup } from "../markup";
import type { JobDestination } from "./destination";
import type { FailureTexts, Heading, RunOutcome, RunningContext, RunningPresentation, StoppedPage, SuccessPage } from "./run-pages";
import type { DestinationContext, ToolWizardState, WizardStepId } from "./wizard-state";

export interface StepCheck {
  ok: boolean;
  // Shown while the primary button is unavailable; empty for the frame's fallback.
  hint?: string;
}

// R is the tool's record: the frame's fields and its own.

// The input step, its lists and what the job reads from them.
export interface InputsSlot<R extends ToolWizardState = ToolWizardState> {
  // The step's body in place of the input list.
  render?(record: R): Markup | undefined;
  canAdvance?(record: R): boolean;
  // The step shows the byte total the job would read.
  showsByteTotal?: boolean;
  // A file of a kind the tool does not take also shows the helper message.
  announcesUnsupportedFile?: boolean;
  // The file picker's filter of the visuals list.
  visualsFilter?: { name: string; extensions: string[] };
  // The combine order and the visual order follow the input entries.
  syncOrder?(record: R): R;
  syncVisualOrder?(record: R): R;
  // A visual the user took out of the list.
  visualRemoved?(record: R): R;
  // The paths the job reads, in place of the input list's files.
  jobInputs?(record: R): string[];
  // A scanning tool: Next on the step starts a scan from this record; true while the job is the
  // scan; a stopped scan drops what the options step kept of the last one; a finished scan as
  // the options step keeps it.
  startScan?(record: R): R;
  isScanning?(record: R): boolean;
  withoutScan?(record: R): R;
  scanResultFromRun?(record: R, result: RunResult): R;
}

// The steps between the inputs and the destination, and the request keys they set.
export interface OptionsSlot<R extends ToolWizardState = ToolWizardState> {
  // Bodies of the visuals, order and options steps; the frame's own without one.
  render?(record: R, step: WizardStepId): Markup | undefined;
  checkVisuals?(record: R): StepCheck;
  checkOrder?(record: R): StepCheck;
  check?(record: R): StepCheck;
  // Field values the steps show in inputs, read back before every move.
  readFields?(root: ParentNode, record: R): R;
  // What a step settles when the user goes on from it (`next` already stands on the next step),
  // and what it forgets when the user goes back from it (`next` stands on the step before).
  leaveForwards?(step: WizardStepId, next: R): R;
  leaveBackwards?(step: WizardStepId, next: R): R;
  // The tool's option keys, replacing or added to the frame's; it may set the request's own
  // fields (password, folder, visual inputs).
  requestOptions?(record: R, request: StartJobRequest, frame: Readonly<Record<string, string>>): Record<string, string>;
  // The job reads a browser's cookies: the request names the one chosen in Settings.
  readsBrowserCookies?: boolean;
}

// The destination step: a destination of the tool's own kind in place of the general one, and
// what Next on the step does before the job starts.
export interface DestinationSlot<R extends ToolWizardState = ToolWizardState> {
  render?(record: R): Markup | undefined;
  check?(record: R): StepCheck;
  primaryLabel?(record: R): string;
  // What a fresh record takes from the stored preferences, its defaults against them and the
  // default save folder, and the preference texts to save.
  savedRecord?(values: Readonly<Record<string, string>>): Partial<R>;
  prepare?(record: R, context: DestinationContext): R;
  preferenceUpdates?(record: R): Record<string, string>;
  // On top of a fresh record when the wizard is reset.
  reset?(record: R, context: DestinationContext): R;
  readFields?(root: ParentNode, record: R): R;
  // The record with the tool's own overlays closed, as a resumed or retried run starts.
  closeOverlays?(record: R): R;
  // Where the job writes, in place of the frame's (the general destination, else a file of the
  // tool's own made unique, else the record's folder); the frame turns it into the request's
  // keys (destinationRequestPart).
  jobDestination?(record: R): JobDestination;
  // The file the job writes, where the tool names one, and the options beside it.
  outputPath?(record: R): string;
  outputFileOptions?(record: R, inputCount: number): Record<string, string>;
  // Pieces of the job request the screen makes, checked before the start, and the summary.
  prepareJob?(record: R, context: DestinationContext | undefined): R;
  startCheck?(record: R): StepCheck;
  prepareSummary?(record: R): R;
  // A clean-up: its confirmation (nothing when it affects no file), whether it was accepted,
  // and the record it runs from.
  confirmCleanup?(record: R): R | undefined;
  cleanupAccepted?(record: R): boolean;
  startCleanup?(record: R): R;
  // Next on the step leaves the tool instead of starting a job.
  leavesOnNext?: boolean;
}

// The running page and the run's course: stopping, resuming and finishing.
export interface RunningSlot<R extends ToolWizardState = ToolWizardState> {
  // The job's first message.
  message?(record: R): string;
  // Works through files one after another: Cancel aborts after the current step, and a failed
  // run can be tried again with every choice kept.
  worksThroughFiles?: boolean;
  heading?: Heading;
  // The card's sections and labels, in place of the file tools' card.
  presentation?(context: RunningContext): RunningPresentation;
  // What a stopped run resumes with: the files or the links it left; the tool's own marks on a
  // resumed record, and a resumed run's result over the runs before.
  resumes?: "files" | "links";
  resumeRecord?(next: R, stopped: R): R;
  resumedResult?(record: R, result: RunResult): RunResult;
  // What the record forgets of the last run when it is tried again or fails to start.
  forgetRun?(record: R): R;
  // A finished run the tool moves on itself; nothing for the frame's way.
  finishedRun?(stored: R, outcome: RunOutcome): R | undefined;
}

// The results pages; a tool without a success page shows every end as a general failure.
export interface ResultsSlot {
  successPage?: SuccessPage;
  stoppedPage?: StoppedPage;
  failureTexts?: FailureTexts;
  // The text the error card shows and "Copy error" copies; the result's message without one.
  errorText?(result: RunResult): string;
}

export interface WizardSlots<R extends ToolWizardState = ToolWizardState> {
  inputs?: InputsSlot<R>;
  options?: OptionsSlot<R>;
  destination?: DestinationSlot<R>;
  running?: RunningSlot<R>;
  results?: ResultsSlot;
}

// Every slot present, empty where the tool fills none.
export type FilledSlots<R extends ToolWizardState = ToolWizardState> = { readonly [K in keyof WizardSlots<R>]-?: NonNullable<WizardSlots<R>[K]> };

const slotNames = ["inputs", "options", "destination", "running", "results"] as const;

// One tool's slots from the parts its files fill (its screen, its run); a later part's member
// stands over an earlier one's.
export function joinSlots<R extends ToolWizardState>(...parts: readonly WizardSlots<R>[]): WizardSlots<R> {
  const joined: Record<string, object> = {};
  for (const part of parts) {
    for (const name of slotNames) {
      const slot = part[name];
      if (slot) {
        joined[name] = { ...joined[name], ...slot };
      }
    }
  }
  return joined as WizardSlots<R>;
}

const filled = (slots: WizardSlots): FilledSlots =>
  Object.fromEntries(slotNames.map((name) => [name, slots[name] ?? {}])) as unknown as FilledSlots;

// One entry per tool that fills a slot, by tool id; each handed in as the tool's panel loads.
const toolSlots: Record<string, FilledSlots> = {};

export function addWizardSlots(toolId: string, slots: WizardSlots): void {
  toolSlots[toolId] = filled(slots);
}

const noSlots: FilledSlots = filled({});

export function wizardSlots(toolId: string): FilledSlots {
  return Object.hasOwn(toolSlots, toolId) ? toolSlots[toolId] : noSlots;
}
