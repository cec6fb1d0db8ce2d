// Create Video From Audio: the visuals and their order, the picture duration, the transition
// between visuals, the step's gate and the job's option keys.
import { generalJobDestination, type JobDestination } from "../../domain/destination";
import { baseName, flattenInputPaths, isInputBusy, type ToolInputEntry } from "../../domain/tool-input";
import type { StepCheck } from "../../domain/wizard-slots";
import type { VideoFromAudioState } from "./rules-record";

export const VIDEO_FROM_AUDIO_TRANSITIONS = [
  { id: "none", label: "None" },
  { id: "fade", label: "Fade" },
  { id: "slide", label: "Slide" },
  { id: "wipe", label: "Wipe" },
] as const;

export const IMAGE_DURATION_PRESETS = [5, 10, 20, 30] as const;

export function clampImageDuration(value: number): number {
  if (!Number.isFinite(value) || value === 0) {
    return 20;
  }
  return Math.min(600, Math.max(1, value));
}

const readyIds = (entries: readonly ToolInputEntry[]) => entries.filter((entry) => entry.status === "ready").map((entry) => entry.id);

// The visual files, in entry order, without those the user removed from the order.
// A file brought by two entries (a folder and the file itself) is listed once.
export function visualFiles(record: VideoFromAudioState): string[] {
  const excluded = new Set(record.visualOrderExcludedPaths);
  return [...new Set(flattenInputPaths(record.visualEntries))].filter((path) => !excluded.has(path));
}

// A path brought again by a visual entry added since the last synchronisation counts as new.
function excludedAfterNewEntries(record: VideoFromAudioState): string[] {
  const known = new Set(record.visualKnownEntryIds);
  const fresh = record.visualEntries.filter((entry) => entry.status === "ready" && !known.has(entry.id));
  const again = new Set(flattenInputPaths(fresh));
  return record.visualOrderExcludedPaths.filter((path) => !again.has(path));
}

export function syncVisualOrderPaths(given: VideoFromAudioState): VideoFromAudioState {
  const record: VideoFromAudioState = {
    ...given,
    visualOrderExcludedPaths: excludedAfterNewEntries(given),
    visualKnownEntryIds: readyIds(given.visualEntries),
    visualHasFolderInput: given.visualEntries.some((entry) => entry.kind === "folder"),
  };
  const files = visualFiles(record);
  if (record.visualOrderMode === "manual" && record.visualOrderPaths.length > 0) {
    const present = new Set(files);
    const kept = record.visualOrderPaths.filter((path) => present.has(path));
    const listed = new Set(kept);
    return { ...record, visualOrderPaths: [...kept, ...files.filter((path) => !listed.has(path))] };
  }
  return { ...record, visualOrderPaths: files };
}

export function visualsCheck(record: VideoFromAudioState): StepCheck {
  if (isInputBusy(record.visualEntries)) {
    return { ok: false, hint: "Wait for folder scanning to finish." };
  }
  const excluded = new Set(record.visualOrderExcludedPaths);
  const listed = record.visualOrderPaths.filter((path) => !excluded.has(path));
  if (listed.length === 0 && visualFiles(record).length === 0) {
    return { ok: false, hint: "Add an image, video, or folder with images and videos." };
  }
  return { ok: true };
}

export function moveVisual(record: VideoFromAudioState, index: number, delta: -1 | 1): VideoFromAudioState {
  const paths = [...record.visualOrderPaths];
  const target = index + delta;
  if (index < 0 || index >= paths.length || target < 0 || target >= paths.length) {
    return record;
  }
  [paths[index], paths[target]] = [paths[target], paths[index]];
  return { ...record, visualOrderPaths: paths, visualOrderMode: "manual" };
}

// A dragged row takes the place of the row it is dropped on.
export function dragVisual(record: VideoFromAudioState, from: number, to: number): VideoFromAudioState {
  const paths = [...record.visualOrderPaths];
  if (from === to || from < 0 || to < 0 || from >= paths.length || to >= paths.length) {
    return record;
  }
  const [moved] = paths.splice(from, 1);
  paths.splice(to, 0, moved);
  return { ...record, visualOrderPaths: paths, visualOrderMode: "manual" };
}

// Removal lasts: the path stays out of every later synchronisation.
export function removeVisual(record: VideoFromAudioState, index: number): VideoFromAudioState {
  const path = record.visualOrderPaths[index];
  if (path === undefined) {
    return record;
  }
  return {
    ...record,
    visualOrderPaths: record.visualOrderPaths.filter((_, position) => position !== index),
    visualOrderExcludedPaths: record.visualOrderExcludedPaths.includes(path)
      ? record.visualOrderExcludedPaths
      : [...record.visualOrderExcludedPaths, path],
    visualOrderMode: "manual",
  };
}

export function resetVisualOrder(record: VideoFromAudioState): VideoFromAudioState {
  return syncVisualOrderPaths({ ...record, visualOrderMode: "folder", visualOrderExcludedPaths: [], visualOrderPaths: [] });
}

export function stepImageDuration(record: VideoFromAudioState, delta: number): VideoFromAudioState {
  return { ...record, imageDurationSeconds: clampImageDuration(clampImageDuration(record.imageDurationSeconds) + delta) };
}

// The length field as typed: unreadable or 0 keeps the previous length; not limited here.
export function readTransitionLength(record: VideoFromAudioState, typed: string | undefined): VideoFromAudioState {
  if (typed === undefined || typed.trim() === "") {
    return record;
  }
  const value = Number(typed);
  return Number.isFinite(value) && value !== 0 ? { ...record, transitionDurationSeconds: value } : record;
}

export function visualSummaryLine(record: VideoFromAudioState): string {
  const duration = clampImageDuration(record.imageDurationSeconds);
  if (record.transition === "none" || record.transition === "") {
    return `${duration} sec images, no transitions`;
  }
  return `${duration} sec images, ${record.transition} transitions (${record.transitionDurationSeconds} sec)`;
}

// The general destination with the tool's own suffix when blank and its own marker.
export function videoFromAudioJobDestination(record: VideoFromAudioState): JobDestination {
  return { ...generalJobDestination(record.destination), suffix: record.destination.suffix.trim() || "-from-audio", marker: "from-audio" };
}

export function videoFromAudioJobOptions(record: VideoFromAudioState): Record<string, string> {
  return {
    image_duration_seconds: String(clampImageDuration(record.imageDurationSeconds)),
    transition: record.transition,
    transition_duration_seconds: String(record.transitionDurationSeconds),
  };
}

// The visual inputs of the job: the order list, else every visual file left in.
export function videoFromAudioVisualInputs(record: VideoFromAudioState): string[] {
  return record.visualOrderPaths.length > 0 ? [...record.visualOrderPaths] : visualFiles(record);
}

export const visualRowName = (path: string) => baseName(path);
