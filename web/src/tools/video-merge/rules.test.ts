import { describe, expect, it } from "vitest";
import { clampTransitionLength, syncGapLists, typeMergeLength, videoMergeExtension, videoMergeTransitionOptions } from "./rules";
import type { VideoMergeState } from "./rules-record";
import { toolRecord } from "../../testing/tool-records";

const record = (overrides: Partial<VideoMergeState> = {}): VideoMergeState => ({
  ...toolRecord("video_merge"),
  ...overrides,
});

describe("transition lengths", () => {
  it.each([
    [12, 8],
    [0, 1],
    [Number.NaN, 1],
    [0.04, 0.1],
    [0.05, 0.1],
    [1.45, 1.5],
    [0.75, 0.8],
    [2.25, 2.3],
    [-3, 0.1],
  ])("%d is kept as %d", (typed, kept) => {
    expect(clampTransitionLength(typed)).toBe(kept);
  });

  it("a typed text is read on every keystroke", () => {
    expect(typeMergeLength(record(), undefined, "12").mergeUniformDuration).toBe(8);
    expect(typeMergeLength(record(), undefined, "abc").mergeUniformDuration).toBe(1);
    expect(typeMergeLength(record({ mergeOrderPaths: ["/a", "/b", "/c"] }), 1, "0.75").mergeGapDurations).toEqual([1, 0.8]);
  });
});

describe("the output extension", () => {
  it.each([
    [["/v/CLIP.MOV", "/v/b.mp4"], "mov"],
    [["/v/clip"], "mp4"],
    [["C:\\v\\Take.MKV"], "mkv"],
    [["/v/.hidden"], "mp4"],
    [["/v.d/clip."], "mp4"],
    [[], "mp4"],
  ])("%j ends in .%s", (paths, extension) => {
    expect(videoMergeExtension(paths)).toBe(extension);
  });
});

describe("gap lists and the options sent", () => {
  it("follow the clip count by position", () => {
    let next = syncGapLists(record({ mergeOrderPaths: ["/a", "/b", "/c", "/d"], mergeGapTransitions: ["wipe"], mergeGapDurations: [2] }));
    expect([next.mergeGapTransitions, next.mergeGapDurations]).toEqual([["wipe", "none", "none"], [2, 1, 1]]);
    next = syncGapLists({ ...next, mergeOrderPaths: ["/a", "/b"] });
    expect([next.mergeGapTransitions, next.mergeGapDurations]).toEqual([["wipe"], [2]]);
    next = syncGapLists({ ...next, mergeOrderPaths: ["/a"] });
    expect([next.mergeGapTransitions, next.mergeGapDurations]).toEqual([[], []]);
  });

  const cases: Array<{ name: string; record: Partial<VideoMergeState>; gaps: number; sent: Record<string, string> }> = [
    { name: "same Fade 0.75 over three clips", record: { mergeUniformTransition: "fade", mergeUniformDuration: 0.75 }, gaps: 2, sent: { gap_transitions: "fade,fade", gap_durations: "0.8,0.8", prefer_stream_copy: "false" } },
    { name: "no transition", record: {}, gaps: 2, sent: { gap_transitions: "none,none", gap_durations: "1,1", prefer_stream_copy: "true" } },
    {
      name: "per gap, none and wipe, lengths clamped",
      record: { mergeTransitionMode: "different", mergeGapTransitions: ["none", "wipe"], mergeGapDurations: [12, 0.5] },
      gaps: 2,
      sent: { gap_transitions: "none,wipe", gap_durations: "8,0.5", prefer_stream_copy: "false" },
    },
    { name: "per gap lists shorter than the gaps are padded", record: { mergeTransitionMode: "different" }, gaps: 1, sent: { gap_transitions: "none", gap_durations: "1", prefer_stream_copy: "true" } },
    { name: "one clip: empty lists", record: { mergeUniformTransition: "fade" }, gaps: 0, sent: { gap_transitions: "", gap_durations: "", prefer_stream_copy: "true" } },
  ];
  it.each(cases)("$name", ({ record: overrides, gaps, sent }) => {
    expect(videoMergeTransitionOptions(record(overrides), gaps)).toEqual(sent);
  });
});
