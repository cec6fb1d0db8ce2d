// Per-tool rules of the wizard that belong to a tool's own screen: validations with their
// hints, other destination kinds, labels and step bodies, and its run: the job request, the
// running card, resuming and the results pages. A tool without an entry gets the defaults
// (accept, the frame's fallback texts, the general destination, a run through files).
import type { RunResult, StartJobRequest } from "../api/types";
import type { Markup } from "../markup";
import type { FailureTexts, Heading, RunOutcome, RunningContext, RunningPresentation, StoppedPage, SuccessPage } from "./run-pages";
import type { DestinationContext, ToolWizardState, WizardStepId } from "./wizard-state";

export interface StepCheck {
  ok: boolean;
  // Shown while the primary button is unavailable; empty for the frame's fallback.
  hint?: string;
}

// R is the tool's record: the frame's fields and its own.
export interface WizardHooks<R extends ToolWizardState = ToolWizardState> {
  inputCanAdvance?(record: R): boolean;
  orderValidation?(record: R): StepCheck;
  visualsValidation?(record: R): StepCheck;
  optionsValidation?(record: R): StepCheck;
  destinationValidation?(record: R): StepCheck;
  destinationPrimaryLabel?(record: R): string;
  // A destination of the tool's own kind in place of the general one: what a fresh record takes
  // from the stored preferences, its defaults against them and the default save folder, and
  // the preference texts to save.
  savedRecord?(values: Readonly<Record<string, string>>): Partial<R>;
  prepareDestination?(record: R, context: DestinationContext): R;
  destinationUpdates?(record: R): Record<string, string>;
  // The combine order and the visual order follow the input entries.
  syncOrder?(record: R): R;
  syncVisualOrder?(record: R): R;
  // A visual the user took out of the list.
  visualRemoved?(record: R): R;
  // On top of a fresh record when the wizard is reset.
  reset?(record: R, context: DestinationContext): R;
  // Bodies of the steps the screen draws; the frame draws a placeholder without one.
  renderStep?(record: R, step: string): Markup | undefined;
  // Pieces of the job request the screen makes.
  prepareJob?(record: R, context: DestinationContext | undefined): R;
  startCheck?(record: R): StepCheck;
  prepareSummary?(record: R): R;
  // The confirmation of a clean-up; nothing when it affects no file.
  prepareCleanupConfirmation?(record: R): R | undefined;
  // A finished scan as the options step keeps it.
  scanResultFromRun?(record: R, result: RunResult): R;
  // Field values the step shows in inputs, read back before every move.
  readStepFields?(root: ParentNode, record: R): R;

  // The run side: the job request, the running and results pages, resuming, scans and clean-ups.
  // The paths the job reads, in place of the input list's files.
  jobInputs?(record: R): string[];
  // The file the job writes, where the tool names one, and the options beside it.
  jobOutputPath?(record: R): string;
  outputFileOptions?(record: R, inputCount: number): Record<string, string>;
  // The tool's option keys, replacing or added to the frame's; it may set the request's own
  // fields (password, folder, visual inputs).
  requestOptions?(record: R, request: StartJobRequest, frame: Readonly<Record<string, string>>): Record<string, string>;
  // The job reads a browser's cookies: the request names the one chosen in Settings.
  readsBrowserCookies?: boolean;
  // The first line of the running card.
  runningMessage?(record: R): string;
  // Works through files one after another: Cancel aborts after the current step, and a failed
  // run can be tried again with every choice kept.
  worksThroughFiles?: boolean;
  runningHeading?: Heading;
  // The running card's sections and labels, in place of the file tools' card.
  runningPresentation?(context: RunningContext): RunningPresentation;
  // What a stopped run resumes with: the files or the links it left.
  resumes?: "files" | "links";
  // The record with the tool's own overlays closed, as a resumed or retried run starts.
  closeOverlays?(record: R): R;
  // What the record forgets of the last run when it is tried again or fails to start.
  forgetRun?(record: R): R;
  // The tool's own marks on a resumed record, and a resumed run's result over the runs before.
  resumeRecord?(next: R, stopped: R): R;
  resumedResult?(record: R, result: RunResult): RunResult;
  // A scanning tool: Next on the input step starts a scan from this record.
  startScan?(record: R): R;
  // True while the job is the scan; a stopped scan drops what the step kept of the last one.
  isScanning?(record: R): boolean;
  withoutScan?(record: R): R;
  // A clean-up confirmed from the destination step: whether it was, and the record it runs from.
  cleanupAccepted?(record: R): boolean;
  startCleanup?(record: R): R;
  // Next on the destination step leaves the tool instead of starting a job.
  leavesOnDestinationNext?: boolean;
  // A finished run the tool moves on itself; nothing for the frame's way.
  finishedRun?(stored: R, outcome: RunOutcome): R | undefined;
  // The results pages; a tool without a success page shows every end as a general failure.
  successPage?: SuccessPage;
  stoppedPage?: StoppedPage;
  failureTexts?: FailureTexts;
  // The text the error card shows and "Copy error" copies; the result's message without one.
  errorText?(result: RunResult): string;
  // The input step shows the byte total the job would read.
  showsByteTotal?: boolean;
  // The file picker's filter of the visuals list.
  visualsFilter?: { name: string; extensions: string[] };
  // A file of a kind the tool does not take also shows the helper message.
  announcesUnsupportedFile?: boolean;
  // What a step settles when the user goes on from it (`next` already stands on the next step).
  leaveStepForwards?(step: WizardStepId, next: R): R;
  // Set-up: what a step forgets when the user goes back from it (`next` already stands on the
  // step before).
  leaveStepBackwards?(step: WizardStepId, next: R): R;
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
