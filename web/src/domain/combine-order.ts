// The combine tools' order list and single output file: synchronisation with the input list,
// selection and block moves, drags, removal that lasts, the output path, the remembered
// destination and the checks before a job. One profile per tool gives its texts, its output
// extension and what follows each synchronisation.
import {
  DEFAULT_UNIQUE_SUBSTRING,
  parsePreferenceParts,
  serializePreferenceParts,
  uniqueNameLine,
  type SummaryItem,
} from "./destination";
import { forgetOverlayOpening, keepOverlayOpening, putBackOverlayOpening } from "./overlay-opening";
import { flattenInputPaths, type ToolInputEntry } from "./tool-input";
import type { DestinationContext, MergeDestination, ToolState } from "./wizard-state";

export const DEFAULT_MERGE_FILENAME = "merged";

// The combine tools' fields of the record: the order list and the one output file.
export interface CombineOrderRecord {
  mergeOrderPaths: string[];
  // Paths the user took out of the combine order; a sync never brings them back.
  mergeOrderExcludedPaths: string[];
  // Input entries the combine order has taken in; paths of entries added later come back.
  mergeOrderSeenEntryIds?: string[];
  mergeRearrangeOpen: boolean;
  mergeOrderSelection: number[];
  mergeOutputFilename: string;
  mergeOutputFilenameChosen?: boolean;
  mergeOutputDirectory: string;
  mergeDefaultSaveFolder?: string;
  mergeDestinationOverlayOpen: boolean;
}

// A combine tool's record.
export type CombineState = ToolState<CombineOrderRecord>;

export const combineOrderFields = (): CombineOrderRecord => ({
  mergeOrderPaths: [],
  mergeOrderExcludedPaths: [],
  mergeRearrangeOpen: false,
  mergeOrderSelection: [],
  mergeOutputFilename: DEFAULT_MERGE_FILENAME,
  mergeOutputDirectory: "",
  mergeDestinationOverlayOpen: false,
});

export interface CombineTexts {
  // The statistic's label for one file and for more.
  countLabel: [string, string];
  orderHelper: string;
  rearrangeButton: string;
  rearrangeTitle: string;
  rearrangeSubtitle: string;
  destinationSubtitle: string;
  folderPlaceholder: string;
  // The destination gate and the overlay's Done tooltip.
  destinationHint: string;
  orderGate: string;
  tooFewFiles: string;
  noOutputPath: string;
  noFolder: string;
}

export interface CombineProfile {
  toolId: string;
  // Appended to the name unless it already ends with it, in any letter case.
  extension: string;
  preferenceKey: string;
  texts: CombineTexts;
  // Runs after every synchronisation of the order list.
  afterSync?(record: CombineState): CombineState;
  // The extension when it follows the record (the first clip's); else `extension`.
  extensionFor?(record: CombineState): string;
  // The tool's own fields the rearrange overlay changes, put back by its Cancel.
  rearrangeFields?: readonly string[];
}

const extensionOf = (profile: CombineProfile, record: CombineState) => profile.extensionFor?.(record) ?? profile.extension;

// Accepted input files the user has not removed from the order, in input order, once each.
export function mergeCandidatePaths(record: CombineState): string[] {
  const excluded = new Set(record.mergeOrderExcludedPaths);
  return [...new Set(flattenInputPaths(record.inputEntries))].filter((path) => !excluded.has(path));
}

// What the job combines: the order list, else every accepted file not removed.
export function mergeFiles(record: CombineState): string[] {
  return record.mergeOrderPaths.length > 0 ? [...record.mergeOrderPaths] : mergeCandidatePaths(record);
}

// Paths of ready input entries the order list has not seen before leave the removed set, so a
// file added again comes back; entries still scanning are seen once they are ready.
function forgetReAddedPaths(record: CombineState): CombineState {
  const readyIds = record.inputEntries.filter((entry) => entry.status === "ready").map((entry) => entry.id);
  // A record that never synchronised counts its entries as seen.
  const seen = new Set(record.mergeOrderSeenEntryIds ?? readyIds);
  const fresh = record.inputEntries.filter((entry) => entry.status === "ready" && !seen.has(entry.id));
  if (fresh.length === 0) {
    return { ...record, mergeOrderSeenEntryIds: readyIds };
  }
  const brought = new Set(fresh.flatMap((entry) => entry.discoveredPaths));
  return {
    ...record,
    mergeOrderSeenEntryIds: readyIds,
    mergeOrderExcludedPaths: record.mergeOrderExcludedPaths.filter((path) => !brought.has(path)),
  };
}

// Keeps the listed paths still accepted, in their order, then appends the accepted ones not
// listed, in input order; removed paths stay out.
export function syncMergeOrder(given: CombineState, profile: CombineProfile): CombineState {
  const record = forgetReAddedPaths(given);
  const candidates = mergeCandidatePaths(record);
  const accepted = new Set(candidates);
  const kept = [...new Set(record.mergeOrderPaths)].filter((path) => accepted.has(path));
  const listed = new Set(kept);
  const order = [...kept, ...candidates.filter((path) => !listed.has(path))];
  const unchanged = order.length === record.mergeOrderPaths.length && order.every((path, index) => path === record.mergeOrderPaths[index]);
  const next: CombineState = {
    ...record,
    mergeOrderPaths: order,
    mergeOrderSelection: unchanged ? record.mergeOrderSelection : [],
  };
  return profile.afterSync?.(next) ?? next;
}

const rearrangedFields = ["inputEntries", "mergeOrderPaths", "mergeOrderExcludedPaths", "mergeOrderSeenEntryIds"];

// Opening and closing the rearrange overlay clear the selection; Cancel puts back the order,
// the removed files and the tool's own fields as the overlay opened with them.
export function openMergeRearrange(record: CombineState, profile: CombineProfile): CombineState {
  const fields = [...rearrangedFields, ...(profile.rearrangeFields ?? [])];
  return { ...keepOverlayOpening(record, fields), mergeRearrangeOpen: true, mergeOrderSelection: [] };
}

export function finishMergeRearrange(record: CombineState): CombineState {
  return { ...forgetOverlayOpening(record), mergeRearrangeOpen: false, mergeOrderSelection: [] };
}

export function cancelMergeRearrange(record: CombineState): CombineState {
  return { ...putBackOverlayOpening(record), mergeRearrangeOpen: false, mergeOrderSelection: [] };
}

export function toggleMergeSelection(record: CombineState, index: number): CombineState {
  if (!Number.isInteger(index) || index < 0 || index >= record.mergeOrderPaths.length) {
    return record;
  }
  const selected = record.mergeOrderSelection.includes(index)
    ? record.mergeOrderSelection.filter((item) => item !== index)
    : [...record.mergeOrderSelection, index].sort((a, b) => a - b);
  return { ...record, mergeOrderSelection: selected };
}

export type MergeToolbarButton = "up" | "down" | "top" | "bottom" | "remove" | "clear";

export function mergeToolbarEnabled(record: CombineState): Record<MergeToolbarButton, boolean> {
  const selection = record.mergeOrderSelection;
  const count = record.mergeOrderPaths.length;
  if (selection.length === 0 || count === 0) {
    return { up: false, down: false, top: false, bottom: false, remove: false, clear: false };
  }
  const lo = selection[0];
  const hi = selection[selection.length - 1];
  return { up: lo > 0, down: hi < count - 1, top: lo > 0, bottom: hi < count - 1, remove: true, clear: true };
}

// The block of rows out of the list, put back at `insertAt` of the rest; the block becomes the
// selection.
function placeBlock(record: CombineState, rows: readonly number[], insertAt: number): CombineState {
  const chosen = new Set(rows);
  const block = record.mergeOrderPaths.filter((_, index) => chosen.has(index));
  const rest = record.mergeOrderPaths.filter((_, index) => !chosen.has(index));
  const at = Math.max(0, Math.min(rest.length, insertAt));
  return {
    ...record,
    mergeOrderPaths: [...rest.slice(0, at), ...block, ...rest.slice(at)],
    mergeOrderSelection: block.map((_, offset) => at + offset),
  };
}

export type MergeMove = "up" | "down" | "top" | "bottom";

export function moveMergeSelection(record: CombineState, move: MergeMove): CombineState {
  if (!mergeToolbarEnabled(record)[move]) {
    return record;
  }
  const selection = record.mergeOrderSelection;
  const count = record.mergeOrderPaths.length;
  const lo = selection[0];
  const remaining = count - selection.length;
  const insertAt = { up: Math.max(0, lo - 1), down: Math.min(remaining, lo + 1), top: 0, bottom: remaining }[move];
  const placed = placeBlock(record, selection, insertAt);
  // A block at an end can go no further that way: it is let go, so a later Remove takes only
  // what is ticked after it.
  return move === "top" || move === "bottom" ? { ...placed, mergeOrderSelection: [] } : placed;
}

// A drop of row `from` on row `to`: the whole selection moves when `from` is in it, else
// `from` alone.
export function dropMergeRow(record: CombineState, from: number, to: number): CombineState {
  const count = record.mergeOrderPaths.length;
  if (count === 0 || !Number.isInteger(from) || from < 0 || from >= count || !Number.isInteger(to)) {
    return record;
  }
  const target = Math.max(0, Math.min(count - 1, to));
  const rows = record.mergeOrderSelection.includes(from) ? record.mergeOrderSelection : [from];
  if (rows.length === 1 && rows[0] === target) {
    return record;
  }
  const above = rows.filter((row) => row < target).length;
  return placeBlock(record, rows, target - above);
}

// The input list without these files: a file's entry goes, a folder keeps the rest of its files.
function withoutInputFiles(entries: readonly ToolInputEntry[], paths: ReadonlySet<string>): ToolInputEntry[] {
  return entries.flatMap((entry) => {
    if (entry.status !== "ready" || !entry.discoveredPaths.some((path) => paths.has(path))) {
      return [entry];
    }
    const kept = entry.discoveredPaths.filter((path) => !paths.has(path));
    return kept.length === 0 ? [] : [{ ...entry, discoveredPaths: kept }];
  });
}

// The selected rows leave the order and the input list for good; the selection is emptied.
// A file added again comes back.
export function removeMergeSelection(record: CombineState, profile: CombineProfile): CombineState {
  if (record.mergeOrderSelection.length === 0) {
    return record;
  }
  const chosen = new Set(record.mergeOrderSelection);
  const removed = record.mergeOrderPaths.filter((_, index) => chosen.has(index));
  const excluded = [...new Set([...record.mergeOrderExcludedPaths, ...removed])];
  return syncMergeOrder(
    {
      ...record,
      inputEntries: withoutInputFiles(record.inputEntries, new Set(removed)),
      mergeOrderPaths: record.mergeOrderPaths.filter((_, index) => !chosen.has(index)),
      mergeOrderExcludedPaths: excluded,
      mergeOrderSelection: [],
    },
    profile,
  );
}

const trailingSeparators = /[/\\]+$/;

export function mergeOutputName(name: string, extension: string): string {
  const trimmed = name.trim() || DEFAULT_MERGE_FILENAME;
  return trimmed.toLowerCase().endsWith(extension.toLowerCase()) ? trimmed : `${trimmed}${extension}`;
}

export function mergeOutputPath(folder: string, name: string, extension: string): string {
  const base = folder.trim().replace(trailingSeparators, "");
  const file = mergeOutputName(name, extension);
  return base === "" && folder.trim() === "" ? file : `${base}/${file}`;
}

// The path the job writes: built from folder and name, else the path set before.
export function mergeJobOutputPath(record: CombineState, profile: CombineProfile): string {
  return record.mergeOutputDirectory.trim() === ""
    ? record.outputFile.trim()
    : mergeOutputPath(record.mergeOutputDirectory, record.mergeOutputFilename, extensionOf(profile, record));
}

export function parseMergeDestination(text: string | null | undefined): MergeDestination & { uniqueSubstring: string } {
  const settings = { fileName: DEFAULT_MERGE_FILENAME, folder: "", uniqueSubstring: DEFAULT_UNIQUE_SUBSTRING };
  for (const [key, value] of parsePreferenceParts(text)) {
    if (key === "filename") {
      settings.fileName = value === "" ? DEFAULT_MERGE_FILENAME : value;
    } else if (key === "folder") {
      settings.folder = value;
    } else if (key === "unique") {
      settings.uniqueSubstring = value === "" ? DEFAULT_UNIQUE_SUBSTRING : value;
    }
  }
  return settings;
}

export function serializeMergeDestination(fileName: string, folder: string, uniqueSubstring = DEFAULT_UNIQUE_SUBSTRING): string {
  return serializePreferenceParts([
    ["filename", fileName.trim() || DEFAULT_MERGE_FILENAME],
    ["folder", folder.trim()],
    ["unique", uniqueSubstring.trim() || DEFAULT_UNIQUE_SUBSTRING],
  ]);
}

export function savedMergeDestination(profile: CombineProfile, values: Readonly<Record<string, string>>): MergeDestination {
  const saved = parseMergeDestination(values[profile.preferenceKey]);
  return { fileName: saved.fileName, folder: saved.folder };
}

export function mergeDestinationUpdates(record: CombineState, profile: CombineProfile): Record<string, string> {
  return { [profile.preferenceKey]: serializeMergeDestination(record.mergeOutputFilename, record.mergeOutputDirectory) };
}

// Name, folder and output path as the destination step starts from them. The fields are left
// alone while the overlay is open, as they are the texts being typed.
export function prepareMergeDestination(record: CombineState, context: DestinationContext, profile: CombineProfile): CombineState {
  if (record.mergeDestinationOverlayOpen) {
    return record;
  }
  const saved = parseMergeDestination(context.preferenceValues?.[profile.preferenceKey]);
  const current = record.mergeOutputFilename.trim();
  const keepsName = current !== "" && (record.mergeOutputFilenameChosen === true || current !== DEFAULT_MERGE_FILENAME);
  const name = keepsName ? record.mergeOutputFilename : saved.fileName.trim() || DEFAULT_MERGE_FILENAME;
  const folder =
    record.mergeOutputDirectory.trim() || saved.folder.trim() || (context.defaultSaveFolder ?? "").trim();
  const next: CombineState = {
    ...record,
    mergeOutputFilename: name,
    mergeOutputDirectory: folder,
    mergeDefaultSaveFolder: context.defaultSaveFolder ?? record.mergeDefaultSaveFolder,
  };
  return folder === "" ? next : { ...next, outputFile: mergeOutputPath(folder, name, extensionOf(profile, next)) };
}

// The fields as typed; the name counts as chosen once it differs from the stored one.
export function applyMergeDestinationFields(
  record: CombineState,
  fields: { fileName?: string; folder?: string },
  profile: CombineProfile,
): CombineState {
  const fileName = fields.fileName ?? record.mergeOutputFilename;
  const folder = fields.folder ?? record.mergeOutputDirectory;
  const chosen = record.mergeOutputFilenameChosen === true || fileName !== record.mergeOutputFilename;
  const next = { ...record, mergeOutputFilename: fileName, mergeOutputDirectory: folder, mergeOutputFilenameChosen: chosen };
  return folder.trim() === "" ? next : { ...next, outputFile: mergeOutputPath(folder, fileName, extensionOf(profile, next)) };
}

const sameFolder = (a: string, b: string) =>
  a.trim().replace(trailingSeparators, "") === b.trim().replace(trailingSeparators, "");

// The default save folder is the Desktop when there is one; else Downloads or the data folder,
// which the line names by its path.
const isDesktopFolder = (folder: string) => folder.replace(trailingSeparators, "").split(/[/\\]/).pop() === "Desktop";

export function mergeDestinationBullets(record: CombineState, profile: CombineProfile): SummaryItem[] {
  const defaultFolder = (record.mergeDefaultSaveFolder ?? "").trim();
  const folder = record.mergeOutputDirectory.trim() || defaultFolder;
  const items: SummaryItem[] = [
    { text: `Use the file name '${mergeOutputName(record.mergeOutputFilename, extensionOf(profile, record))}'`, tone: "ok" },
  ];
  if (folder === "") {
    items.push({ text: "No folder selected yet", tone: "issue" });
  } else if (defaultFolder !== "" && sameFolder(folder, defaultFolder) && isDesktopFolder(defaultFolder)) {
    items.push({ text: "Saved on your Desktop", tone: "ok" });
  } else {
    items.push({ text: `Saved in '${folder}'`, tone: "ok" });
  }
  items.push({ text: uniqueNameLine(DEFAULT_UNIQUE_SUBSTRING), tone: "ok" });
  return items;
}

export interface CombineCheck {
  ok: boolean;
  hint?: string;
}

export function mergeOrderGate(record: CombineState, profile: CombineProfile): CombineCheck {
  return record.mergeOrderPaths.length >= 2 ? { ok: true } : { ok: false, hint: profile.texts.orderGate };
}

export function mergeDestinationGate(record: CombineState, profile: CombineProfile): CombineCheck {
  const ok =
    record.outputFile.trim() !== "" || (record.mergeOutputDirectory.trim() !== "" && record.mergeOutputFilename.trim() !== "");
  return ok ? { ok } : { ok, hint: profile.texts.destinationHint };
}

export function mergeOverlayDoneHint(record: CombineState, profile: CombineProfile): string {
  return record.mergeOutputDirectory.trim() !== "" && record.mergeOutputFilename.trim() !== "" ? "" : profile.texts.destinationHint;
}

// The checks of Run, in order, on a record with its defaults applied.
export function mergeStartCheck(record: CombineState, profile: CombineProfile): CombineCheck {
  const path = mergeJobOutputPath(record, profile);
  if (mergeFiles(record).length < 2) {
    return { ok: false, hint: profile.texts.tooFewFiles };
  }
  if (path === "") {
    return { ok: false, hint: profile.texts.noOutputPath };
  }
  if (record.mergeOutputDirectory.trim() === "" && !/[/\\]/.test(path)) {
    return { ok: false, hint: profile.texts.noFolder };
  }
  return { ok: true };
}

// The record a job is built from: the order synchronised, then the defaults when known.
export function prepareMergeJob(record: CombineState, context: DestinationContext | undefined, profile: CombineProfile): CombineState {
  const synced = syncMergeOrder(record, profile);
  const prepared = context ? prepareMergeDestination({ ...synced, mergeDestinationOverlayOpen: false }, context, profile) : synced;
  const path = mergeJobOutputPath(prepared, profile);
  return path === "" ? prepared : { ...prepared, outputFile: path };
}
