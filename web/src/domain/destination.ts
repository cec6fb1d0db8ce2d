// Where a tool's new files go: the settings record, its preference text, the defaults, the
// summary lines and the option keys sent with a job. A tool's own names and first-use
// destination come from its wizard row.
import { getToolWizardConfig } from "./wizard-config";

export type DestinationMode = "in_place_suffix" | "output_directory" | "new_folder";

export interface DestinationSettings {
  mode: DestinationMode;
  suffix: string;
  outputDirectory: string;
  newFolderName: string;
}

export const DEFAULT_DESTINATION_SUFFIX = "-compressed";
export const DEFAULT_NEW_FOLDER_NAME = "compressed";
export const DEFAULT_UNIQUE_SUBSTRING = "cvnl";

export function toolDefaultSuffix(toolId: string): { suffix: string; newFolderName: string } {
  const names = getToolWizardConfig(toolId).destinationNames;
  return names ? { ...names } : { suffix: DEFAULT_DESTINATION_SUFFIX, newFolderName: DEFAULT_NEW_FOLDER_NAME };
}

export function defaultDestinationForTool(toolId: string): DestinationSettings {
  return { mode: "in_place_suffix", outputDirectory: "", ...toolDefaultSuffix(toolId) };
}

// "%", ";" and "=" would end a value early; only those three are written as escapes, so every
// text stored without them reads the same.
export function encodePreferenceValue(text: string): string {
  return text.replace(/[%;=]/g, (character) => ({ "%": "%25", ";": "%3B", "=": "%3D" })[character] ?? character);
}

export function decodePreferenceValue(text: string): string {
  return text.replace(/%(25|3b|3d)/gi, (_, code: string) => ({ "25": "%", "3b": ";", "3d": "=" })[code.toLowerCase()] ?? "");
}

// Key and value pairs of a preference text, parts trimmed, blanks skipped, values decoded.
export function parsePreferenceParts(text: string | null | undefined): Array<[string, string]> {
  const parts: Array<[string, string]> = [];
  for (const part of (text ?? "").split(";")) {
    const trimmed = part.trim();
    if (trimmed === "") {
      continue;
    }
    const [key, value = ""] = trimmed.split("=");
    parts.push([key, decodePreferenceValue(value)]);
  }
  return parts;
}

export function serializePreferenceParts(parts: ReadonlyArray<readonly [string, string]>): string {
  return parts.map(([key, value]) => `${key}=${encodePreferenceValue(value)}`).join(";");
}

function readMode(value: string): DestinationMode {
  if (value === "output_directory" || value === "directory") {
    return "output_directory";
  }
  return value === "new_folder" ? "new_folder" : "in_place_suffix";
}

function parseWithKeys(text: string | null | undefined): { settings: DestinationSettings; keys: Set<string> } {
  const settings: DestinationSettings = {
    mode: "in_place_suffix",
    suffix: DEFAULT_DESTINATION_SUFFIX,
    outputDirectory: "",
    newFolderName: DEFAULT_NEW_FOLDER_NAME,
  };
  const keys = new Set<string>();
  for (const [key, value] of parsePreferenceParts(text)) {
    keys.add(key);
    if (key === "mode") {
      settings.mode = readMode(value);
    } else if (key === "suffix") {
      settings.suffix = value === "" ? DEFAULT_DESTINATION_SUFFIX : value;
    } else if (key === "output_directory" || key === "folder") {
      settings.outputDirectory = value;
    } else if (key === "new_folder_name") {
      settings.newFolderName = value === "" ? DEFAULT_NEW_FOLDER_NAME : value;
    }
  }
  return { settings, keys };
}

export function parseDestinationPreference(text: string | null | undefined): DestinationSettings {
  return parseWithKeys(text).settings;
}

export function serializeDestinationPreference(settings: DestinationSettings): string {
  const parts: Array<[string, string]> = [
    ["mode", settings.mode],
    ["suffix", settings.suffix],
  ];
  if (settings.mode === "output_directory" && settings.outputDirectory !== "") {
    parts.push(["output_directory", settings.outputDirectory]);
  }
  if (settings.mode === "new_folder") {
    parts.push(["new_folder_name", settings.newFolderName]);
  }
  return serializePreferenceParts(parts);
}

export function destinationFromPreferences(
  key: string | undefined,
  values: Readonly<Record<string, string>> | undefined,
  toolId: string,
): DestinationSettings {
  const own = toolDefaultSuffix(toolId);
  if (!key) {
    return { ...parseDestinationPreference(undefined), ...own };
  }
  const stored = values?.[key] ?? "";
  if (stored === "") {
    return { ...(getToolWizardConfig(toolId).firstUseDestination ?? { ...parseDestinationPreference(undefined), ...own }) };
  }
  const { settings, keys } = parseWithKeys(stored);
  if (!keys.has("new_folder_name")) {
    settings.newFolderName = own.newFolderName;
  }
  // "-compressed" was once stored for every tool, so it counts as not chosen.
  if (own.suffix !== DEFAULT_DESTINATION_SUFFIX && settings.suffix === DEFAULT_DESTINATION_SUFFIX) {
    settings.suffix = own.suffix;
  }
  if (settings.mode === "new_folder" && !toolOffersNewFolder(toolId)) {
    settings.mode = "in_place_suffix";
  }
  return settings;
}

// Unless its row says no, a tool's overlay offers a new folder beside each original.
export function toolOffersNewFolder(toolId: string): boolean {
  return getToolWizardConfig(toolId).offersNewFolder !== false;
}

export function resolveDestinationDefaults(
  current: DestinationSettings,
  saved: DestinationSettings,
  defaultSaveFolder: string | undefined,
): DestinationSettings {
  const mode = (current.mode as string) === "" ? saved.mode : current.mode;
  const pick = (now: string, before: string, fallback: string) => now.trim() || before.trim() || fallback;
  let outputDirectory = current.outputDirectory.trim() || saved.outputDirectory.trim();
  if (mode === "output_directory" && outputDirectory === "") {
    outputDirectory = (defaultSaveFolder ?? "").trim();
  }
  return {
    mode,
    suffix: pick(current.suffix, saved.suffix, DEFAULT_DESTINATION_SUFFIX),
    outputDirectory,
    newFolderName: pick(current.newFolderName, saved.newFolderName, DEFAULT_NEW_FOLDER_NAME),
  };
}

export type SummaryTone = "ok" | "issue";

export interface SummaryItem {
  text: string;
  tone: SummaryTone;
}

export function uniqueNameLine(marker: string): string {
  return marker === ""
    ? "Get a unique name with a timestamp if a file with that name already exists."
    : `Get a unique name with "${marker}" and a timestamp if a file with that name already exists.`;
}

export function destinationSummaryItems(settings: DestinationSettings): SummaryItem[] {
  const items: SummaryItem[] = [];
  if (settings.mode === "in_place_suffix") {
    const suffix = settings.suffix.trim() || DEFAULT_DESTINATION_SUFFIX;
    items.push({ text: "Save copies next to the originals.", tone: "ok" });
    items.push({ text: `Have a "${suffix}" suffix in the file name.`, tone: "ok" });
  } else if (settings.mode === "new_folder") {
    const name = settings.newFolderName.trim() || DEFAULT_NEW_FOLDER_NAME;
    items.push({ text: `Save into a "${name}" folder next to each original.`, tone: "ok" });
  } else if (settings.outputDirectory.trim() !== "") {
    items.push({ text: `Save everything into ${settings.outputDirectory.trim()}.`, tone: "ok" });
  } else {
    items.push({ text: "No folder selected yet", tone: "issue" });
  }
  items.push({ text: uniqueNameLine(DEFAULT_UNIQUE_SUBSTRING), tone: "ok" });
  return items;
}

// The blank value of the active mode, as the overlay's Done hint; empty when Done may close.
export function destinationOverlayHint(settings: DestinationSettings): string {
  if (settings.mode === "output_directory" && settings.outputDirectory.trim() === "") {
    return "Choose a folder to continue.";
  }
  if (settings.mode === "in_place_suffix" && settings.suffix.trim() === "") {
    return "Add a file suffix to continue.";
  }
  if (settings.mode === "new_folder" && settings.newFolderName.trim() === "") {
    return "Add a folder name to continue.";
  }
  return "";
}

export function isDestinationValid(settings: DestinationSettings): boolean {
  return destinationOverlayHint(settings) === "";
}

// Where a job writes, as its request carries it: a part left out is not sent, and the folder is
// sent once, as the request's `output_dir`, when the job may write into it (no mode,
// "output_directory" or "new_folder").
export interface JobDestination {
  mode?: string;
  suffix?: string;
  newFolderName?: string;
  conflict?: "add_timestamp" | "overwrite";
  marker?: string;
  folder?: string;
}

export interface DestinationRequestPart {
  output_dir?: string;
  options: Record<string, string>;
}

// The one place a job's destination becomes request keys.
export function destinationRequestPart(destination: JobDestination): DestinationRequestPart {
  const options: Record<string, string> = {};
  const sent: ReadonlyArray<readonly [string, string | undefined]> = [
    ["destination_mode", destination.mode],
    ["destination_suffix", destination.suffix],
    ["new_folder_name", destination.newFolderName],
    ["conflict_mode", destination.conflict],
    ["unique_substring", destination.marker],
  ];
  for (const [key, value] of sent) {
    if (value !== undefined) {
      options[key] = value;
    }
  }
  // A tool that writes a new folder into its one folder takes the folder there too; next to the
  // inputs no tool reads one.
  const intoFolder =
    destination.mode === undefined || destination.mode === "output_directory" || destination.mode === "new_folder";
  const folder = destination.folder ?? "";
  return intoFolder && folder !== "" ? { output_dir: folder, options } : { options };
}

// The general destination as a job's: its settings, unique names with the default marker.
export function generalJobDestination(settings: DestinationSettings): JobDestination {
  return {
    mode: settings.mode,
    suffix: settings.suffix,
    newFolderName: settings.newFolderName,
    conflict: "add_timestamp",
    marker: DEFAULT_UNIQUE_SUBSTRING,
    folder: settings.outputDirectory,
  };
}
