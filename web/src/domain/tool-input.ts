// The input list of a wizard: one entry per picked or dropped path, what the core's scan made
// of it, the list's one alert, and the values derived from the ready entries.
import type { ScanToolInputResultView } from "../api/types";
import { getToolWizardConfig } from "./wizard-config";

export type InputEntryKind = "file" | "folder";
export type InputEntryStatus = "scanning" | "ready" | "error";

export interface ToolInputEntry {
  id: string;
  path: string;
  kind: InputEntryKind;
  discoveredPaths: string[];
  rejectedPaths: string[];
  expanded: boolean;
  status: InputEntryStatus;
  errorMessage?: string;
  matchedCapHit?: boolean;
  walkBudgetHit?: boolean;
}

export type ToolInputAlert =
  | { kind: "empty_folder"; path: string }
  | { kind: "unsupported_file"; paths: string[] }
  | { kind: "unrecognized_media"; paths: string[] };

export const readPathFailureText = "Could not read that path.";

// Counts for all tools together from the page's load.
let entryCounter = 0;

export function nextInputEntryId(): string {
  entryCounter += 1;
  return `input-${entryCounter}`;
}

export function createInputEntry(path: string, kind: InputEntryKind, status: InputEntryStatus = "scanning"): ToolInputEntry {
  return { id: nextInputEntryId(), path, kind, discoveredPaths: [], rejectedPaths: [], expanded: false, status };
}

const ready = (entries: readonly ToolInputEntry[]) => entries.filter((entry) => entry.status === "ready");

export function processableFileCount(entries: readonly ToolInputEntry[]): number {
  return ready(entries).reduce((count, entry) => count + entry.discoveredPaths.length, 0);
}

export function flattenInputPaths(entries: readonly ToolInputEntry[]): string[] {
  return ready(entries).flatMap((entry) => entry.discoveredPaths);
}

export function flattenFolderInputPaths(entries: readonly ToolInputEntry[]): string[] {
  return ready(entries)
    .filter((entry) => entry.kind === "folder")
    .map((entry) => entry.path);
}

export function readyFolderCount(entries: readonly ToolInputEntry[]): number {
  return flattenFolderInputPaths(entries).length;
}

export function rejectedInputPaths(entries: readonly ToolInputEntry[]): string[] {
  return ready(entries).flatMap((entry) => entry.rejectedPaths);
}

export function isInputBusy(entries: readonly ToolInputEntry[]): boolean {
  return entries.some((entry) => entry.status === "scanning");
}

// The text after the last "/" or "\".
export function baseName(path: string): string {
  const at = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return at >= 0 ? path.slice(at + 1) : path;
}

// Lower-cased text after the last dot of the name; none when the dot is first or last.
export function fileExtension(path: string): string | null {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) {
    return null;
  }
  return name.slice(dot + 1).toLowerCase();
}

export interface InputListUpdate {
  entries: ToolInputEntry[];
  alert: ToolInputAlert | undefined;
  // False when the entry was gone: nothing changed.
  applied: boolean;
}

function replaceEntry(entries: readonly ToolInputEntry[], id: string, entry: ToolInputEntry | null): ToolInputEntry[] {
  return entries.flatMap((item) => (item.id !== id ? [item] : entry ? [entry] : []));
}

// Whether a file's name ends in one of the extensions; a list of none takes every file.
export function takesFileType(path: string, extensions: readonly string[] | undefined): boolean {
  const extension = fileExtension(path);
  return !extensions || extensions.length === 0 || (extension !== null && extensions.includes(extension));
}

// Applies a scan's answer to the entry its call made, if that entry is still scanning. A lone
// file of a type outside `takes` is left out with the "unsupported_file" alert.
export function applyScanAnswer(
  entries: readonly ToolInputEntry[],
  entryId: string,
  answer: ScanToolInputResultView,
  toolId: string,
  alert: ToolInputAlert | undefined,
  takes?: readonly string[],
): InputListUpdate {
  const entry = entries.find((item) => item.id === entryId && item.status === "scanning");
  if (!entry) {
    return { entries: [...entries], alert, applied: false };
  }
  if ((answer.error === null || answer.error === "") && !answer.isDirectory && !takesFileType(entry.path, takes)) {
    return { entries: replaceEntry(entries, entryId, null), alert: { kind: "unsupported_file", paths: [entry.path] }, applied: true };
  }
  if (answer.error !== null && answer.error !== "") {
    return {
      entries: replaceEntry(entries, entryId, { ...entry, status: "error", errorMessage: answer.error }),
      alert: undefined,
      applied: true,
    };
  }
  if (answer.acceptedPaths.length === 0) {
    const rest = replaceEntry(entries, entryId, null);
    if (answer.isDirectory) {
      return { entries: rest, alert: { kind: "empty_folder", path: entry.path }, applied: true };
    }
    // A tool with an unsupported-file alert names a lone file of another type as not supported.
    const alertable = getToolWizardConfig(toolId).unsupportedFileAlert;
    let next: ToolInputAlert;
    if (alertable && !takesFileType(entry.path, alertable.extensions)) {
      next = { kind: "unsupported_file", paths: [entry.path] };
    } else if (answer.rejectedPaths.length > 0) {
      next = { kind: "unrecognized_media", paths: [...answer.rejectedPaths] };
    } else if (alertable) {
      next = { kind: "unsupported_file", paths: [entry.path] };
    } else {
      next = { kind: "unrecognized_media", paths: [entry.path] };
    }
    return { entries: rest, alert: next, applied: true };
  }
  const done: ToolInputEntry = {
    ...entry,
    kind: answer.isDirectory ? "folder" : "file",
    discoveredPaths: [...answer.acceptedPaths],
    rejectedPaths: [...answer.rejectedPaths],
    status: "ready",
    errorMessage: undefined,
    matchedCapHit: answer.matchedCapHit,
    walkBudgetHit: answer.walkBudgetHit,
  };
  return { entries: replaceEntry(entries, entryId, done), alert: undefined, applied: true };
}

// A call that failed instead of answering: the entry shows the failure and can be removed.
export function applyScanFailure(
  entries: readonly ToolInputEntry[],
  entryId: string,
  message: string,
  alert: ToolInputAlert | undefined,
): InputListUpdate {
  const entry = entries.find((item) => item.id === entryId && item.status === "scanning");
  if (!entry) {
    return { entries: [...entries], alert, applied: false };
  }
  return {
    entries: replaceEntry(entries, entryId, { ...entry, status: "error", errorMessage: message }),
    alert: undefined,
    applied: true,
  };
}

// The alert's paths first, then the rejected files of the ready entries, each once.
export function refusedInputPaths(entries: readonly ToolInputEntry[], alert: ToolInputAlert | undefined): string[] {
  const fromAlert = alert?.kind === "unrecognized_media" ? alert.paths : [];
  return Array.from(new Set([...fromAlert, ...rejectedInputPaths(entries)]));
}

// "This tool takes PDF files only.", "… PDF, PNG and JPG files only."
export function takenTypesLine(extensions: readonly string[]): string {
  const names = extensions.map((extension) => extension.toUpperCase());
  const list = names.length > 1 ? `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}` : names.join("");
  return `This tool takes ${list} files only.`;
}

export function unsupportedFileTitle(toolId: string): string {
  return getToolWizardConfig(toolId).unsupportedFileAlert?.title ?? "This file type is not supported.";
}

// One link per line, trimmed, blank lines and repeats dropped.
// A web address as a link line holds it: no blanks inside, and a scheme ("https://…") or a
// host name with a dot ("example.com/watch…").
export function looksLikeLink(line: string): boolean {
  if (/\s/.test(line)) {
    return false;
  }
  return /^[a-z][a-z0-9+.-]*:\/\/\S/i.test(line) || /^[^/:?#]+\.[^/:?#.]+([/:?#]|$)/.test(line);
}

// The first line of the list that is not a link, for the link step's hint.
export function firstNonLink(links: readonly string[]): string | undefined {
  return links.find((link) => !looksLikeLink(link));
}

export function splitLinkText(text: string): string[] {
  const links: string[] = [];
  for (const line of text.split(/\r?\n/)) {
    const link = line.trim();
    if (link !== "" && !links.includes(link)) {
      links.push(link);
    }
  }
  return links;
}
