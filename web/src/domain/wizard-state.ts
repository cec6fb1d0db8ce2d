// The wizard's one record per tool and the shapes it is made of; its rules are in wizard.ts.
import type { RunResult } from "../api/types";
import type { DestinationSettings } from "./destination";
import type { ToolInputAlert, ToolInputEntry } from "./tool-input";

export type WizardStepId = "input" | "visuals" | "order" | "options" | "destination" | "running" | "results";

// Records of the screens that fill them; opaque to the frame.
export type ScreenRecord = Record<string, unknown>;

// The frame's fields, which every record has. A tool's own fields are declared in its folder
// and live only on that tool's records: its code reads them as `ToolState<ItsRecord>`.
export interface ToolWizardState {
  toolId: string;
  activeStep: WizardStepId;
  inputEntries: ToolInputEntry[];
  inputAlert?: ToolInputAlert;
  inputAddMoreExpanded: boolean;
  totalInputBytes?: number;
  // The link box: the links and the text as typed.
  urls: string[];
  urlText: string;
  preset: string;
  outputDir: string;
  outputFile: string;
  destination: DestinationSettings;
  destinationOverlayOpen: boolean;
  runEnabled: boolean;
  blockedHint: string;
  // The tool's job as its running page shows it; the page reads it from here alone.
  job: WizardJob;
  result?: RunResult;
  pendingInputPaths?: string[];
  // The second input list of the visuals step.
  visualEntries: ToolInputEntry[];
  visualInputAlert?: ToolInputAlert;
  visualAddMoreExpanded: boolean;
  // The fields an open list overlay showed when it opened, for its Cancel.
  overlayOpening?: ScreenRecord;
}

// Where a job stands; the counters are unknown until a snapshot names them.
export interface JobFigures {
  progress: number;
  cancelling: boolean;
  completedFiles?: number;
  totalFiles?: number;
  currentFile?: string;
  bytesSaved?: number;
  currentFileProgress?: number;
}

// A job from its start to its end: set when it starts, then from each of its snapshots.
export interface WizardJob extends JobFigures {
  message: string;
}

// A record of one tool: the frame's fields and the tool's own.
export type ToolState<Own extends object> = ToolWizardState & Own;

// An edit template as the wizard keeps it: its id and operations.
export interface EditTemplateRecord {
  id: string;
  operations: ScreenRecord[];
  [key: string]: unknown;
}

export interface MergeDestination {
  fileName: string;
  folder: string;
}

export interface DestinationContext {
  defaultSaveFolder: string | undefined;
  preferenceValues: Readonly<Record<string, string>>;
}
