import { afterEach, describe, expect, it, vi } from "vitest";
import { buildStartJobRequest } from "../../actions/app-wizard-logic";
import { VIDEO_CONVERT_FORMATS, videoPresetFor, videoPresetName } from "./rules";
import { mediaPage, pressedChoices, readyFiles } from "../../testing/media-page";
import type { VideoConvertState } from "./rules-record";
import { toolRecord } from "../../testing/tool-records";

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("the video preset table", () => {
  it("gives each format's preset per tier, MOV without a smaller one", () => {
    const table = Object.fromEntries(VIDEO_CONVERT_FORMATS.map((entry) => [entry.id, [-1, 0, 1, 2, 3].map((tier) => videoPresetFor(entry.id, tier))]));
    expect(table.mov).toEqual(["mov_best_quality", "mov_best_quality", "mov_balanced", "mov_balanced", "mov_balanced"]);
    expect(table.mkv.slice(1, 4)).toEqual(["mkv_lossless_archive", "mkv_high_quality", "mkv_efficient"]);
    expect(table.audio.slice(1, 4)).toEqual(["audio_only_high_quality", "audio_only_balanced", "audio_only_small_file"]);
    const sent = new Set(VIDEO_CONVERT_FORMATS.flatMap((entry) => entry.presets));
    expect(sent.size).toBe(20);
    for (const never of ["mp4_high_quality", "mkv_best_quality", "mov_high_quality", "gif_small_fast"]) {
      expect(sent.has(never)).toBe(false);
    }
  });

  it.each([
    ["webm_balanced", "Balanced"],
    ["mkv_lossless_archive", "Lossless Archive"],
    ["avi_high_compatibility", "High Compatibility"],
    ["webm_small_fast", "webm small fast"],
  ])("names %s %s", (id, name) => {
    expect(videoPresetName(id)).toBe(name);
  });
});

describe("the video convert screens", () => {
  it("MOV with Smaller File is mov_balanced, Done marks the goal custom", async () => {
    const page = await mediaPage("video_convert", "options");
    page.press("Create a custom preset", "body");
    page.press("MOV");
    page.press("Smaller File");
    expect(page.record().preset).toBe("mov_balanced");
    page.press("Done");
    expect(page.record().videoConvertActiveGoal).toBe(-1);
    expect(page.root.querySelector(".app-custom-card")?.textContent).toContain("MOV • Balanced");
    expect(page.root.querySelectorAll('.app-goal-card[aria-pressed="true"]').length).toBe(0);
  });

  it("GIF resets and hides size and rate; MP4 keeps them at original; a goal resets them", async () => {
    const page = await mediaPage("video_convert", "options");
    page.press("Create a custom preset", "body");
    page.press("HD (720p)");
    page.press("Standard (30 fps)");
    page.press("GIF");
    const sections = () => Array.from(page.root.querySelectorAll('[role="dialog"] .app-option-section h3')).map((item) => item.textContent);
    expect(sections()).toEqual(["Output format", "Quality"]);
    expect([page.record().videoConvertResolution, page.record().videoConvertFps]).toEqual(["original", "original"]);
    page.press("MP4 (Recommended)");
    expect(sections()).toEqual(["Output format", "Quality", "Resolution", "Frame rate"]);
    expect([page.record().videoConvertResolution, page.record().videoConvertFps]).toEqual(["original", "original"]);
    page.press("SD (480p)");
    page.press("Cancel");
    expect(page.record().videoConvertResolution).toBe("480p");
    page.click('[data-action="video-convert-goal"][data-index="1"]');
    expect([page.record().preset, page.record().videoConvertResolution, page.record().videoConvertQualityTier]).toEqual(["mp4_best_quality", "original", 1]);
  });
});

describe("the custom preset overlay opened from a goal", () => {
  it.each([
    { goal: 2, lit: ["MP4 (Recommended)", "Smaller File", "Keep Original", "Keep Original"], preset: "mp4_small_file" },
    { goal: 1, lit: ["MP4 (Recommended)", "Best Quality", "Keep Original", "Keep Original"], preset: "mp4_best_quality" },
    { goal: 3, lit: ["AVI", "Best Quality", "Keep Original", "Keep Original"], preset: "avi_high_compatibility" },
    { goal: 5, lit: ["GIF", "Recommended"], preset: "gif_balanced" },
  ])("goal $goal shows its own settings and Done without a change sends $preset", async ({ goal, lit: shown, preset }) => {
    const page = await mediaPage("video_convert", "options", { inputEntries: readyFiles("/v/a.mov") });
    page.click(`[data-action="video-convert-goal"][data-index="${goal}"]`);
    page.press("Create a custom preset", "body");
    expect(pressedChoices(page)).toEqual(shown);
    page.press("Done");
    expect(page.record().videoConvertActiveGoal).toBe(goal);
    expect(page.root.querySelectorAll('.app-goal-card[aria-pressed="true"]').length).toBe(1);
    expect(page.root.querySelector(".app-custom-card")).toBeNull();
    expect(buildStartJobRequest("video_convert", page.record() as VideoConvertState)).toMatchObject({ preset });
  });

  it("a size chosen in the overlay makes the goal's settings custom", async () => {
    const page = await mediaPage("video_convert", "options");
    page.click('[data-action="video-convert-goal"][data-index="2"]');
    page.press("Create a custom preset", "body");
    page.press("HD (720p)");
    page.press("Done");
    expect([page.record().videoConvertActiveGoal, page.record().preset]).toEqual([-1, "mp4_small_file"]);
    expect(page.root.querySelector(".app-custom-card")?.textContent).toContain("MP4 • Small File • fits within HD (720p)");
  });
});

describe("the video convert selection line", () => {
  it("names the chosen size in the overlay and on the custom card; original sizes and sizeless formats add nothing", async () => {
    const page = await mediaPage("video_convert", "options");
    const line = () => page.root.querySelector("[data-current-selection]")?.textContent;
    page.press("Create a custom preset", "body");
    page.press("WebM");
    expect(line()).toBe("WebM • Balanced");
    page.press("HD (720p)");
    expect(line()).toBe("WebM • Balanced • fits within HD (720p)");
    page.press("MP4 (Recommended)");
    page.press("Full HD (1080p)");
    page.press("Best Quality");
    expect(line()).toBe("MP4 • Best Quality • fits within Full HD (1080p)");
    page.press("Done");
    expect(page.root.querySelector(".app-custom-card")?.textContent).toContain("MP4 • Best Quality • fits within Full HD (1080p)");
    page.press("Edit custom preset", "body");
    page.press("Keep Original");
    expect(line()).toBe("MP4 • Best Quality");
    page.press("SD (480p)");
    page.press("GIF");
    expect(line()).toBe("GIF • Balanced");
  });
});

describe("video convert requests", () => {
  const record = (overrides: Partial<VideoConvertState>): VideoConvertState => ({
    ...toolRecord("video_convert"),
    inputEntries: readyFiles("/v/a.mov"),
    ...overrides,
  });
  const frame = {
    destination_mode: "in_place_suffix",
    destination_suffix: "-converted",
    new_folder_name: "converted",
    conflict_mode: "add_timestamp",
    unique_substring: "cvnl",
  };
  const base = { tool_id: "video_convert", inputs: ["/v/a.mov"], urls: [], dry_run: false };
  const cases: Array<{ name: string; record: Partial<VideoConvertState>; request: object }> = [
    {
      name: "Device Compatible",
      record: { videoConvertActiveGoal: 3, videoConvertOutputFormat: "avi", preset: "avi_high_compatibility" },
      request: { ...base, preset: "avi_high_compatibility", options: { ...frame, output_format: "avi", scale: "", fps: "" } },
    },
    {
      name: "custom MP4 at 480p and 60 fps",
      record: { videoConvertActiveGoal: -1, videoConvertResolution: "480p", videoConvertFps: "60" },
      request: { ...base, preset: "mp4_balanced", options: { ...frame, output_format: "mp4", scale: "854:-2", fps: "60" } },
    },
    {
      name: "audio only",
      record: { videoConvertOutputFormat: "audio", preset: "audio_only_balanced" },
      request: { ...base, preset: "audio_only_balanced", options: { ...frame, output_format: "audio", scale: "", fps: "" } },
    },
  ];
  it.each(cases)("$name", ({ record: overrides, request }) => {
    expect(buildStartJobRequest("video_convert", record(overrides))).toEqual(request);
  });
});
