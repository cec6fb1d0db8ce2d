import { afterEach, describe, expect, it, vi } from "vitest";
import { buildStartJobRequest } from "../../actions/app-wizard-logic";
import { mediaPage, readyFiles } from "../../testing/media-page";
import type { VideoMergeState } from "./rules-record";
import { toolRecord } from "../../testing/tool-records";

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

const fresh = (overrides: Partial<VideoMergeState> = {}): VideoMergeState => ({
  ...toolRecord("video_merge"),
  inputEntries: readyFiles("/v/CLIP.MOV", "/v/b.mp4", "/v/c.mp4"),
  mergeOutputDirectory: "/out",
  ...overrides,
});

describe("video combine requests", () => {
  const base = { tool_id: "video_merge", urls: [], dry_run: false };
  const cases: Array<{ name: string; record: Partial<VideoMergeState>; request: object }> = [
    {
      name: "three clips, same Fade 0.75, the first clip's extension",
      record: { mergeUniformTransition: "fade", mergeUniformDuration: 0.75 },
      request: {
        ...base,
        inputs: ["/v/CLIP.MOV", "/v/b.mp4", "/v/c.mp4"],
        output: "/out/merged.mov",
        options: { gap_transitions: "fade,fade", gap_durations: "0.8,0.8", prefer_stream_copy: "false", unique_substring: "cvnl" },
      },
    },
    {
      name: "a removed clip stays out of the fallback and the gaps; no extension gives .mp4",
      record: {
        inputEntries: readyFiles("/v/first", "/v/b.mp4", "/v/c.mp4"),
        mergeOrderExcludedPaths: ["/v/c.mp4"],
        mergeTransitionMode: "different",
        mergeGapTransitions: ["wipe", "fade"],
        mergeGapDurations: [12, 2],
      },
      request: {
        ...base,
        inputs: ["/v/first", "/v/b.mp4"],
        output: "/out/merged.mp4",
        options: { gap_transitions: "wipe", gap_durations: "8", prefer_stream_copy: "false", unique_substring: "cvnl" },
      },
    },
    {
      name: "no transitions copy the streams",
      record: { mergeOutputFilename: "Holiday" },
      request: {
        ...base,
        inputs: ["/v/CLIP.MOV", "/v/b.mp4", "/v/c.mp4"],
        output: "/out/Holiday.mov",
        options: { gap_transitions: "none,none", gap_durations: "1,1", prefer_stream_copy: "true", unique_substring: "cvnl" },
      },
    },
  ];
  it.each(cases)("$name", ({ record, request }) => {
    expect(buildStartJobRequest("video_merge", fresh(record))).toEqual(request);
  });
});

describe("the video combine screens", () => {
  it("the order step names its transitions; the overlay switches modes and keeps per-gap choices by position", async () => {
    const page = await mediaPage("video_merge", "order", { ...fresh(), mergeOrderPaths: ["/v/CLIP.MOV", "/v/b.mp4", "/v/c.mp4"] });
    const line = () => page.root.querySelector(".app-merge-transitions-line")?.textContent;
    expect(line()).toBe("Transitions: No transition");
    page.press("Rearrange videos", "main");
    page.press("Fade");
    page.change("#merge-length-same", "0.04", "input");
    expect(page.record().mergeUniformDuration).toBe(0.1);
    expect(page.root.querySelector<HTMLInputElement>("#merge-length-same")!.value).toBe("0.04");
    page.press("Use different transitions");
    const panels = () => Array.from(page.root.querySelectorAll(".app-gap-panel h4")).map((item) => item.textContent);
    expect(panels()).toEqual(["Between clip 1 and 2", "Between clip 2 and 3"]);
    page.click('[data-action="merge-transition"][data-gap="1"][data-value="wipe"]');
    page.change("#merge-length-gap-1", "1.45", "input");
    expect([page.record().mergeGapTransitions, page.record().mergeGapDurations]).toEqual([["none", "wipe"], [1, 1.5]]);
    page.press("Done");
    expect(line()).toBe("Transitions: Mixed or per-gap settings");
    const sent = buildStartJobRequest("video_merge", page.record()).options;
    expect([sent?.gap_transitions, sent?.gap_durations, sent?.prefer_stream_copy]).toEqual(["none,wipe", "1,1.5", "false"]);
  });

  it("Cancel puts back the clip order and the transitions the overlay opened with", async () => {
    const page = await mediaPage("video_merge", "order", { ...fresh(), mergeOrderPaths: ["/v/a.mp4", "/v/b.mp4", "/v/c.mp4"] });
    page.press("Rearrange videos", "main");
    page.press("Fade");
    page.change("#merge-length-same", "2", "input");
    page.press("Use different transitions");
    page.click('[data-action="merge-transition"][data-gap="1"][data-value="wipe"]');
    page.click('.app-merge-row[data-index="2"]');
    page.press("To top");
    page.press("Cancel");
    const record = page.record();
    expect([record.mergeOrderPaths, record.mergeTransitionMode, record.mergeUniformTransition, record.mergeUniformDuration, record.mergeGapTransitions]).toEqual([
      ["/v/a.mp4", "/v/b.mp4", "/v/c.mp4"],
      "same",
      "none",
      fresh().mergeUniformDuration,
      fresh().mergeGapTransitions,
    ]);
    expect(page.root.querySelector(".app-merge-transitions-line")?.textContent).toBe("Transitions: No transition");
  });

  it("shows the first clip's extension in the destination card", async () => {
    const page = await mediaPage("video_merge", "destination", { ...fresh(), mergeOrderPaths: ["/v/CLIP.MOV", "/v/b.mp4"] });
    expect(page.root.querySelector(".app-destination-card .app-summary-item")?.textContent).toBe("Use the file name 'merged.mov'");
  });
});
