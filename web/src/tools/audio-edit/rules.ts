// Edit Audio Files: the edit kinds and their first values, the templates, the catalogue, the
// preset tiles, card summaries, the operations text and the step checks.
import { isDestinationValid } from "../../domain/destination";
import type { EditToolRules, EditTemplateEntry } from "../../domain/edit-sequence";
import { processableFileCount } from "../../domain/tool-input";
import type { ScreenRecord } from "../../domain/wizard-state";
import type { StepCheck } from "../../domain/wizard-slots";
import type { AudioEditState } from "./rules-record";

export type AudioEditKind = "trim" | "volume" | "normalize" | "merge" | "fade" | "remove_silence" | "speed";

// The fields of each kind with a new edit's values, in the order they are sent.
const kindFields: Readonly<Record<AudioEditKind, ScreenRecord>> = {
  trim: { trim_start: "0.00", trim_duration: "30.00" },
  volume: { volume_percent: 125 },
  normalize: {},
  merge: {},
  fade: { fade_in_seconds: 0.5, fade_out_seconds: 0.5 },
  remove_silence: { threshold_db: -35, minimum_silence_seconds: 0.3 },
  speed: { speed_multiplier: 1.25 },
};

const trimFields = new Set(["trim_start", "trim_duration"]);

const isAudioKind = (kind: unknown): kind is AudioEditKind => typeof kind === "string" && Object.hasOwn(kindFields, kind);

export function defaultAudioOperationForKind(kind: string): ScreenRecord {
  return isAudioKind(kind) ? { kind, ...kindFields[kind] } : { kind };
}

export const AUDIO_EDIT_BUILTIN_TEMPLATES: readonly EditTemplateEntry[] = [
  {
    id: "builtin-cleanup",
    name: "Clean up a recording",
    subtitle: "Remove quiet gaps and even out volume",
    operations: [defaultAudioOperationForKind("remove_silence"), { kind: "normalize" }],
  },
  {
    id: "builtin-combine",
    name: "Combine into one file",
    subtitle: "Merge selected files and balance volume",
    operations: [{ kind: "merge" }, { kind: "normalize" }],
  },
  {
    id: "builtin-louder",
    name: "Make it louder",
    subtitle: "Boost volume and balance levels",
    operations: [defaultAudioOperationForKind("volume"), { kind: "normalize" }],
  },
];

export const AUDIO_EDIT_CATEGORIES = ["Cut and combine", "Levels", "Cleanup", "Speed"] as const;

export const AUDIO_EDIT_CATALOG = [
  { kind: "trim", category: "Cut and combine", label: "Trim or cut", helper: "Keep part of the audio" },
  { kind: "merge", category: "Cut and combine", label: "Merge files", helper: "Combine selected files into one" },
  { kind: "volume", category: "Levels", label: "Adjust volume", helper: "Make audio louder or quieter" },
  { kind: "normalize", category: "Levels", label: "Normalize audio", helper: "Even out loud and quiet parts" },
  { kind: "fade", category: "Cleanup", label: "Fade in or fade out", helper: "Smooth starts and endings" },
  { kind: "remove_silence", category: "Cleanup", label: "Remove silence", helper: "Cut quiet gaps automatically" },
  { kind: "speed", category: "Speed", label: "Change speed", helper: "Speed up or slow down playback" },
] as const;

export interface PresetTile {
  label: string;
  fields: ScreenRecord;
  // The field whose value marks the tile.
  marks: string;
}

const secondsText = (seconds: number) => seconds.toFixed(2);

export const AUDIO_EDIT_TILES: Readonly<Partial<Record<AudioEditKind, readonly PresetTile[]>>> = {
  trim: [5, 15, 30, 60].map((seconds) => ({ label: `${seconds}s`, fields: { trim_duration: secondsText(seconds) }, marks: "trim_duration" })),
  volume: [50, 75, 100, 125, 150, 200].map((percent) => ({ label: `${percent}%`, fields: { volume_percent: percent }, marks: "volume_percent" })),
  fade: [0.5, 1, 2].map((seconds) => ({
    label: `${seconds}s`,
    fields: { fade_in_seconds: seconds, fade_out_seconds: seconds },
    marks: "fade_in_seconds",
  })),
  remove_silence: [
    { label: "Gentle", fields: { threshold_db: -40, minimum_silence_seconds: 0.5 }, marks: "threshold_db" },
    { label: "Balanced", fields: { threshold_db: -35, minimum_silence_seconds: 0.3 }, marks: "threshold_db" },
    { label: "Aggressive", fields: { threshold_db: -30, minimum_silence_seconds: 0.2 }, marks: "threshold_db" },
  ],
  speed: [0.75, 1, 1.25, 1.5, 2].map((multiplier) => ({
    label: `${Math.round(multiplier * 100)}%`,
    fields: { speed_multiplier: multiplier },
    marks: "speed_multiplier",
  })),
};

export function audioEditTiles(kind: string): readonly PresetTile[] {
  return isAudioKind(kind) ? (AUDIO_EDIT_TILES[kind] ?? []) : [];
}

export function isTileMarked(operation: ScreenRecord, tile: PresetTile): boolean {
  const fields = tile.marks === "fade_in_seconds" ? ["fade_in_seconds", "fade_out_seconds"] : [tile.marks];
  return fields.every((field) => String(operation[field]) === String(tile.fields[field]));
}

const field = (operation: ScreenRecord, name: string) => operation[name] ?? kindFields[operation.kind as AudioEditKind]?.[name];

export function audioEditSummary(operation: ScreenRecord): string {
  switch (operation.kind) {
    case "trim":
      return `Keep ${field(operation, "trim_duration")} seconds starting at ${field(operation, "trim_start")} seconds`;
    case "volume":
      return `Set volume to ${field(operation, "volume_percent")}%`;
    case "normalize":
      return "Balance loud and quiet parts";
    case "merge":
      return "Combine selected files into one";
    case "fade":
      return `Fade in ${field(operation, "fade_in_seconds")}s and fade out ${field(operation, "fade_out_seconds")}s`;
    case "remove_silence":
      return `Remove gaps quieter than ${field(operation, "threshold_db")} dB`;
    case "speed":
      return `Change speed to ${Math.round(Number(field(operation, "speed_multiplier")) * 100)}%`;
    default:
      return "";
  }
}

// One edit as the core reads it: its kind, then the kind's fields in their order; trim times
// as texts with two decimals, the rest as numbers.
export function audioOperationRecord(operation: ScreenRecord): ScreenRecord {
  const kind = String(operation.kind);
  const out: ScreenRecord = { kind };
  if (!isAudioKind(kind)) {
    return out;
  }
  for (const name of Object.keys(kindFields[kind])) {
    const value = field(operation, name);
    if (trimFields.has(name)) {
      out[name] = typeof value === "number" ? secondsText(value) : String(value);
    } else {
      out[name] = typeof value === "number" ? value : Number(value);
    }
  }
  return out;
}

export function audioOperationsJson(record: AudioEditState): string {
  return JSON.stringify(record.audioEditOperations.map(audioOperationRecord));
}

const numberOr = (value: unknown, fallback: number) => (value === undefined || value === null || value === "" ? fallback : Number(value));

export function audioEditOptionsCheck(record: AudioEditState): StepCheck {
  const operations = record.audioEditOperations;
  if (operations.length === 0) {
    return { ok: false, hint: "Add at least one edit before you continue." };
  }
  const merges = operations.filter((operation) => operation.kind === "merge").length;
  if (merges > 1) {
    return { ok: false, hint: "You can only add merge once." };
  }
  const outside = (value: number, low: number, high: number) => !(value >= low && value <= high);
  if (operations.some((operation) => operation.kind === "speed" && outside(numberOr(operation.speed_multiplier, 1), 0.5, 2))) {
    return { ok: false, hint: "Speed must stay between 50 percent and 200 percent." };
  }
  if (operations.some((operation) => operation.kind === "volume" && outside(numberOr(operation.volume_percent, 100), Number.MIN_VALUE, 400))) {
    return { ok: false, hint: "Volume must stay between 1 and 400 percent." };
  }
  if (merges === 1 && processableFileCount(record.inputEntries) < 2) {
    return { ok: false, hint: "Choose at least two audio files if you want to merge them together." };
  }
  return { ok: true };
}

export function audioEditDestinationCheck(record: AudioEditState): StepCheck {
  const destination = record.destination;
  if (record.audioEditOperations.some((operation) => operation.kind === "merge")) {
    const ok = destination.mode === "output_directory" && destination.outputDirectory.trim() !== "";
    return ok ? { ok } : { ok, hint: "Choose a save folder when merging files together." };
  }
  return { ok: destination.mode === "new_folder" || isDestinationValid(destination) };
}

export const audioEditRules: EditToolRules = {
  toolId: "audio_edit",
  fields: {
    operations: "audioEditOperations",
    custom: "audioEditUseCustomSequence",
    open: "audioEditSequenceOverlayOpen",
    expanded: "audioEditExpandedOperationIndex",
    favorites: "audioEditFavoriteKinds",
    search: "audioEditCatalogSearch",
    templates: "audioEditTemplates",
  },
  catalog: AUDIO_EDIT_CATALOG,
  categories: AUDIO_EDIT_CATEGORIES,
  builtinTemplates: AUDIO_EDIT_BUILTIN_TEMPLATES,
  favoritesOnlyThere: false,
  isOnceOnly: () => true,
  defaultOperationForKind: defaultAudioOperationForKind,
  summary: audioEditSummary,
};

// "Combine into one file" writes one file, so a destination beside each input becomes a folder.
export function afterAudioTemplateChosen(record: AudioEditState, id: string): AudioEditState {
  if (id === "builtin-combine" && record.destination.mode === "in_place_suffix") {
    return { ...record, destination: { ...record.destination, mode: "output_directory" } };
  }
  return record;
}
