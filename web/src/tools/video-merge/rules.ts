// Combine Videos: the transitions between clips (one for every gap, or one per gap), their
// lengths, the gap lists that follow the clip count, the output's extension and the option keys.
import type { CombineProfile } from "../../domain/combine-order";
import type { VideoMergeState } from "./rules-record";

export const VIDEO_MERGE_TRANSITION_OPTIONS = [
  { id: "none", label: "No transition" },
  { id: "fade", label: "Fade" },
  { id: "dissolve", label: "Dissolve" },
  { id: "slide", label: "Slide" },
  { id: "wipe", label: "Wipe" },
] as const;

export type VideoMergeTransition = VideoMergeState["mergeUniformTransition"];

export function transitionLabel(id: string): string {
  return VIDEO_MERGE_TRANSITION_OPTIONS.find((item) => item.id === id)?.label ?? id;
}

// Half up to one decimal, then within 0.1 … 8; unreadable or 0 gives 1.
export function clampTransitionLength(value: number): number {
  if (!Number.isFinite(value) || value === 0) {
    return 1;
  }
  const rounded = Math.round(value * 10) / 10;
  return Math.min(8, Math.max(0.1, rounded));
}

export function readTransitionLengthText(text: string): number {
  return clampTransitionLength(text.trim() === "" ? Number.NaN : Number(text));
}

// The extension of the output: the first clip's, in lower case; "mp4" without one.
export function videoMergeExtension(orderPaths: readonly string[]): string {
  const first = orderPaths[0];
  if (first === undefined) {
    return "mp4";
  }
  const name = first.slice(Math.max(first.lastIndexOf("/"), first.lastIndexOf("\\")) + 1);
  const dot = name.lastIndexOf(".");
  if (dot <= 0) {
    return "mp4";
  }
  return name.slice(dot + 1).toLowerCase() || "mp4";
}

export const gapCount = (clips: number) => Math.max(0, clips - 1);

// Both gap lists cut or padded to the gaps of the order list; a gap keeps its entry by position.
export function syncGapLists(record: VideoMergeState): VideoMergeState {
  const gaps = gapCount(record.mergeOrderPaths.length);
  const fit = <T>(list: readonly T[], fill: T): T[] => Array.from({ length: gaps }, (_, index) => (index < list.length ? list[index] : fill));
  return { ...record, mergeGapTransitions: fit(record.mergeGapTransitions, "none"), mergeGapDurations: fit(record.mergeGapDurations, 1) };
}

export function videoMergeTransitionOptions(record: VideoMergeState, gaps: number): Record<string, string> {
  const same = record.mergeTransitionMode === "same";
  const transitions = Array.from({ length: gaps }, (_, index) =>
    same ? record.mergeUniformTransition : (record.mergeGapTransitions[index] ?? "none"),
  );
  const lengths = Array.from({ length: gaps }, (_, index) =>
    clampTransitionLength(same ? record.mergeUniformDuration : (record.mergeGapDurations[index] ?? 1)),
  );
  return {
    gap_transitions: transitions.join(","),
    gap_durations: lengths.map((length) => String(length)).join(","),
    prefer_stream_copy: transitions.some((transition) => transition !== "none") ? "false" : "true",
  };
}

export function transitionsLine(record: VideoMergeState): string {
  return record.mergeTransitionMode === "different"
    ? "Transitions: Mixed or per-gap settings"
    : `Transitions: ${transitionLabel(record.mergeUniformTransition)}`;
}

const isTransition = (id: string): id is VideoMergeTransition => VIDEO_MERGE_TRANSITION_OPTIONS.some((item) => item.id === id);

export function chooseMergeTransition(record: VideoMergeState, gap: number | undefined, id: string): VideoMergeState {
  if (!isTransition(id)) {
    return record;
  }
  if (gap === undefined) {
    return { ...record, mergeUniformTransition: id };
  }
  const synced = syncGapLists(record);
  return { ...synced, mergeGapTransitions: synced.mergeGapTransitions.map((item, index) => (index === gap ? id : item)) };
}

export function typeMergeLength(record: VideoMergeState, gap: number | undefined, text: string): VideoMergeState {
  const length = readTransitionLengthText(text);
  if (gap === undefined) {
    return { ...record, mergeUniformDuration: length };
  }
  const synced = syncGapLists(record);
  return { ...synced, mergeGapDurations: synced.mergeGapDurations.map((item, index) => (index === gap ? length : item)) };
}

export const videoCombineProfile: CombineProfile = {
  toolId: "video_merge",
  extension: ".mp4",
  preferenceKey: "destination_video_merge",
  texts: {
    countLabel: ["video ready to combine", "videos ready to combine"],
    orderHelper: 'Click "Rearrange videos" to change the order, remove clips, or set transitions.',
    rearrangeButton: "Rearrange videos",
    rearrangeTitle: "Rearrange videos",
    rearrangeSubtitle: "Change the clip order, adjust transitions, select items to move or remove, or drag rows to reorder.",
    destinationSubtitle: "Choose a name for the combined video and where it should be saved.",
    folderPlaceholder: "Choose where the combined video should go",
    destinationHint: "Choose a file name and folder for the combined video.",
    orderGate: "Add more supported files to combine (you need at least two).",
    tooFewFiles: "Add at least two video files to combine.",
    noOutputPath: "Choose where the combined video should be saved.",
    noFolder: "Choose a folder for the combined video.",
  },
  afterSync: syncGapLists,
  rearrangeFields: ["mergeTransitionMode", "mergeUniformTransition", "mergeUniformDuration", "mergeGapTransitions", "mergeGapDurations"],
  extensionFor: (record) => `.${videoMergeExtension(record.mergeOrderPaths)}`,
};
