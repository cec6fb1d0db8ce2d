// One static record per tool: which wizard steps it has, what its input step accepts, where
// its destination is remembered and how its steps are labelled. Each tool's row is in its own
// folder, the file dialog's extensions come from the core's tool list; the page's composition
// hands the rows in.
import { coreToolFacts } from "./catalogue-core";

// The steps of the stepper a tool may declare; every tool has "input", and the running and
// results pages follow the last.
export type StepperStepId = "input" | "visuals" | "order" | "options" | "destination";

export interface PresetOption {
  id: string;
  label: string;
  helper: string;
}

export interface StepLabel {
  title: string;
  subtitle: string;
}

export interface StepHeading {
  title: string;
  // One or more lines.
  helper: string | string[];
  infoHint?: string;
}

export interface FieldHint {
  label: string;
  text: string;
}

export interface ToolWizardConfig {
  toolId: string;
  // The stepper's steps in order; "input" first. The frame draws the input step and the
  // general destination itself; the tool's screen draws any other step.
  steps: readonly StepperStepId[];
  presetOptions?: PresetOption[];
  // The input step takes links in place of files, or folders only.
  showUrlInput?: boolean;
  foldersOnly?: boolean;
  // The destination step is the general destination card (suffix, folder, new folder).
  usesDestinationOverlay?: boolean;
  // The job writes one file, the record's output file.
  requiresOutputFile?: boolean;
  // The general destination's preference key.
  destinationPreferenceKey?: string;
  // The file dialog's extensions: the core's for the tool's input kind.
  fileExtensions?: string[];
  stepLabels?: StepLabel[];
  stepHeadings?: StepHeading[];
  summaryPrimaryLabel?: string;
  fieldHints?: Record<string, FieldHint>;
  // The input step's gate: its hint before anything else, and with fewer than two files.
  inputHint?: string;
  tooFewInputsHint?: string;
  inputPrimaryLabel?: string;
  // What the options and destination steps say while the primary button is unavailable.
  optionsHint?: string;
  destinationHint?: string;
  // The list heading's words for one item and for more.
  inputListNouns?: [string, string];
  refusedFilesTitle?: string;
  // A lone file outside these types is "not supported" with this title.
  unsupportedFileAlert?: { extensions: readonly string[]; title: string };
  // The general destination: suffix and folder name of the tool, what it starts from when
  // nothing is stored, whether it offers a new folder beside each original.
  destinationNames?: { suffix: string; newFolderName: string };
  firstUseDestination?: { mode: "output_directory"; suffix: string; outputDirectory: string; newFolderName: string };
  offersNewFolder?: boolean;
  destinationOverlaySubtitle?: string;
}

// A row as a tool declares it; the tool's id and the core's extensions are added when the rows
// are handed in.
export type ToolWizardRow = Omit<ToolWizardConfig, "toolId" | "fileExtensions">;

export const VIDEO_INPUT_EXTENSIONS = ["mp4", "mov", "avi", "mkv", "webm", "wmv", "flv", "m4v", "mpg", "mpeg", "vob"];

export const stepLabels = (...pairs: Array<[string, string]>): StepLabel[] => pairs.map(([title, subtitle]) => ({ title, subtitle }));
export const dropZoneHint = (text: string): Record<string, FieldHint> => ({ dropZonePrimary: { label: "Drop zone", text } });
export const destinationStepLabel: [string, string] = ["Destination", "Save location"];

// The rows by tool id, handed in by the page's composition before the first render.
export let toolWizardConfigs: Readonly<Record<string, ToolWizardConfig>> = {};

export function useWizardConfigs(configs: ReadonlyArray<ToolWizardRow & { toolId: string }>): void {
  toolWizardConfigs = Object.fromEntries(
    configs.map((config) => {
      const fileExtensions = coreToolFacts(config.toolId).fileExtensions;
      return [config.toolId, fileExtensions ? { ...config, fileExtensions: [...fileExtensions] } : config];
    }),
  );
}

export function getToolWizardConfig(toolId: string): ToolWizardConfig {
  return Object.hasOwn(toolWizardConfigs, toolId) ? toolWizardConfigs[toolId] : { toolId, steps: ["input"] };
}
