// What the running and results pages show, as data; each tool fills in its own through its slots.
import type { RunResult } from "../api/types";
import type { ToolInputEntry } from "./tool-input";
import type { JobFigures } from "./wizard-state";

export interface RunningContext extends JobFigures {
  toolId: string;
  // The job's last message: the core's words for the step it is on.
  message?: string;
  // A scanning tool's job: the scan or the clean-up after it.
  phase?: "scan" | "cleanup";
}

export interface Heading {
  title: string;
  subtitle: string;
}

export interface RunningLabels {
  batch: string;
  completed: string;
  remaining: string;
  saved: string;
  fileBar: string;
  current: string;
  placeholder: string;
}

export interface RunningPresentation {
  heading: Heading;
  showsScan: boolean;
  showsBatch: boolean;
  showsStats: boolean;
  showsSaved: boolean;
  showsCurrentFile: boolean;
  showsFileBar: boolean;
  labels: RunningLabels;
  batchCount: string;
  percent: number;
  completed: number;
  remaining: number;
  saved: string;
  // Absent while the current file's progress is unknown.
  fileBarPercent?: number;
  currentFile: string;
}

export type ResultsPageKind = "success" | "stopped" | "failed" | "empty";

export interface ResultAction {
  label: string;
  action: "results-start-over" | "results-try-again" | "results-resume" | "open-output" | "wizard-next";
  path?: string;
}

export interface ResultsPage {
  kind: ResultsPageKind;
  title: string;
  subtitle: string;
  lines: string[];
  stats: Array<{ label: string; value: string }>;
  error?: string;
  message?: string;
  card?: { title: string; text: string; actions: ResultAction[] };
  lists: Array<{ heading: string; rows: string[] }>;
  groups: Array<{ keeper: string; duplicates: string[] }>;
  actions: ResultAction[];
}

// What a stopped run left to do.
export interface PendingWork {
  inputs: string[];
  urls: string[];
  urlIndex: number;
}

export type RunOutcome = "cancelled" | "ok" | "failed";

// The texts of a failed run's page: its subtitle and the label of the button that starts again.
export interface FailureTexts {
  subtitle: string;
  again: string;
  // Lists of what the run finished before it failed.
  lists?(result: RunResult): ResultsPage["lists"];
}

export type SuccessPage = (result: RunResult, entries: readonly ToolInputEntry[]) => ResultsPage;
export type StoppedPage = (result: RunResult) => ResultsPage;
