import { afterEach, describe, expect, it, vi } from "vitest";
import { buildStartJobRequest } from "../../actions/app-wizard-logic";
import { AUDIO_CONVERT_GOALS, mp3PresetFor } from "./rules";
import { mediaPage, pressedChoices, readyFiles, type MediaPage } from "../../testing/media-page";
import type { AudioConvertState } from "./rules-record";
import { toolRecord } from "../../testing/tool-records";

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("the MP3 rule", () => {
  const cases: Array<[tier: number, size: string, channels: string, preset: string]> = [
    [0, "auto", "stereo", "voice_notes_mp3"],
    [1, "auto", "mono", "music_mp3"],
    [2, "auto", "stereo", "music_mp3_320"],
    [1, "320", "stereo", "music_mp3_320"],
    [1, "320", "mono", "podcast_mp3"],
    [0, "192", "mono", "music_mp3"],
    [1, "128", "stereo", "music_mp3"],
    [1, "128", "mono", "podcast_mp3"],
  ];
  it.each(cases)("tier %i, size %s, %s gives %s", (tier, size, channels, preset) => {
    expect(mp3PresetFor(tier, size, channels)).toBe(preset);
  });
});

const marked = (page: MediaPage) =>
  Array.from(page.root.querySelectorAll('.app-goal-card[aria-pressed="true"] .app-preset-title')).map((item) => item.textContent);

describe("the audio convert options step", () => {
  it("marks Universal Format at first and moves the mark with a goal", async () => {
    const page = await mediaPage("audio_convert", "options");
    expect(marked(page)).toEqual(["Universal Format"]);
    page.click('[data-action="audio-convert-goal"][data-index="0"]');
    expect(marked(page)).toEqual(["High Quality Audio"]);
    expect([page.record().preset, page.record().audioConvertOutputFormat]).toEqual(["archive_flac", "flac"]);
  });

  it("MP3 sizes and channels: Smaller + Stereo, Voice only, Best quality + Voice only", async () => {
    const page = await mediaPage("audio_convert", "options");
    page.press("Create a custom preset", "body");
    page.press("Smaller");
    expect(page.record().preset).toBe("music_mp3");
    page.press("Voice only");
    expect(page.record().preset).toBe("podcast_mp3");
    page.press("Best quality");
    expect(page.record().preset).toBe("podcast_mp3");
    page.press("Stereo");
    expect(page.record().preset).toBe("music_mp3_320");
    page.press("Small File");
    expect([page.record().audioConvertMp3Bitrate, page.record().preset]).toEqual(["auto", "voice_notes_mp3"]);
  });

  it("FLAC with Music master FLAC and Done shows the custom card", async () => {
    const page = await mediaPage("audio_convert", "options");
    page.press("Create a custom preset", "body");
    page.press("FLAC (Lossless)");
    expect(page.record().preset).toBe("archive_flac");
    page.click('[data-action="audio-convert-preset"][data-value="music_master_flac"]');
    page.press("Done");
    expect(page.root.querySelector('[role="dialog"]')).toBeNull();
    expect(page.record().audioConvertActiveGoal).toBe(-1);
    expect(page.root.querySelector(".app-custom-card")?.textContent).toContain("FLAC • Music master FLAC");
    expect(marked(page)).toEqual([]);
    expect(page.root.querySelector('[data-action="audio-convert-open"]')?.textContent).toBe("Edit custom preset");
  });

  it("Cancel and the backdrop keep the choices and the goal marker", async () => {
    const page = await mediaPage("audio_convert", "options");
    page.press("Create a custom preset", "body");
    page.press("WAV");
    page.press("Cancel");
    expect([page.record().preset, page.record().audioConvertActiveGoal]).toEqual(["editing_wav", 3]);
    expect(marked(page)).toEqual([]);
    expect(page.root.querySelector(".app-custom-card")).toBeNull();
    page.press("Create a custom preset", "body");
    page.press("OGG");
    page.root.querySelector<HTMLElement>('[role="dialog"] .app-option-section')!.click();
    expect(page.root.querySelector('[role="dialog"]')).not.toBeNull();
    page.click(".app-overlay-backdrop");
    expect(page.root.querySelector('[role="dialog"]')).toBeNull();
    expect([page.record().preset, page.record().audioConvertActiveGoal]).toEqual(["sharing_ogg", 3]);
  });

  it("back to MP3 sets music_mp3 at once; Done then takes the MP3 controls' preset", async () => {
    const page = await mediaPage("audio_convert", "options");
    page.press("Create a custom preset", "body");
    page.press("High Quality");
    page.press("AAC");
    expect(page.record().preset).toBe("balanced_aac");
    page.press("MP3 (Most common)");
    expect(page.record().preset).toBe("music_mp3");
    expect(page.root.querySelector("[data-current-selection]")?.textContent).toBe("MP3 • Music MP3");
    page.press("Done");
    expect(page.record().preset).toBe("music_mp3_320");
  });

  it("Done on another format keeps a preset of that format", async () => {
    const page = await mediaPage("audio_convert", "options");
    page.press("Create a custom preset", "body");
    page.press("OGG");
    page.click('[data-action="audio-convert-preset"][data-value="spoken_ogg"]');
    page.press("Done");
    expect(page.record().preset).toBe("spoken_ogg");
  });
});

describe("the custom preset overlay opened from a goal", () => {
  it.each([
    { goal: 1, lit: ["MP3 (Most common)", "Small File", "Auto", "Voice only"], preset: "voice_notes_mp3" },
    { goal: 2, lit: ["MP3 (Most common)", "Recommended", "Smaller", "Voice only"], preset: "podcast_mp3" },
    { goal: 3, lit: ["MP3 (Most common)", "Recommended", "Auto", "Stereo"], preset: "music_mp3" },
    { goal: 0, lit: ["FLAC (Lossless)", "Archive FLACLossless FLAC"], preset: "archive_flac" },
  ])("goal $goal shows its own settings and Done without a change sends $preset", async ({ goal, lit: shown, preset }) => {
    const page = await mediaPage("audio_convert", "options", { inputEntries: readyFiles("/m/a.wav") });
    page.click(`[data-action="audio-convert-goal"][data-index="${goal}"]`);
    page.press("Create a custom preset", "body");
    expect(pressedChoices(page)).toEqual(shown);
    page.press("Done");
    expect(marked(page)).toEqual([AUDIO_CONVERT_GOALS[goal].title]);
    expect(page.record().audioConvertActiveGoal).toBe(goal);
    expect(buildStartJobRequest("audio_convert", page.record() as AudioConvertState)).toMatchObject({ preset });
  });

  it("a change in the overlay makes the goal's preset custom", async () => {
    const page = await mediaPage("audio_convert", "options");
    page.click('[data-action="audio-convert-goal"][data-index="2"]');
    page.press("Create a custom preset", "body");
    page.press("Stereo");
    page.press("Done");
    expect([page.record().audioConvertActiveGoal, page.record().preset]).toEqual([-1, "music_mp3"]);
  });
});

describe("audio convert requests", () => {
  const record = (overrides: Partial<AudioConvertState>): AudioConvertState => ({
    ...toolRecord("audio_convert"),
    inputEntries: readyFiles("/m/a.wav"),
    ...overrides,
  });
  const frame = (mode: string) => ({
    destination_mode: mode,
    destination_suffix: "-converted",
    new_folder_name: "converted",
    conflict_mode: "add_timestamp",
    unique_substring: "cvnl",
  });
  const cases: Array<{ name: string; record: Partial<AudioConvertState>; request: object }> = [
    {
      name: "the default wizard",
      record: {},
      request: { tool_id: "audio_convert", inputs: ["/m/a.wav"], urls: [], dry_run: false, preset: "music_mp3", options: frame("in_place_suffix") },
    },
    {
      name: "a custom preset into one folder",
      record: {
        preset: "studio_wav",
        audioConvertActiveGoal: -1,
        audioConvertOutputFormat: "wav",
        destination: { mode: "output_directory", suffix: "-converted", outputDirectory: "/out", newFolderName: "converted" },
      },
      request: {
        tool_id: "audio_convert",
        inputs: ["/m/a.wav"],
        urls: [],
        dry_run: false,
        preset: "studio_wav",
        output_dir: "/out",
        options: frame("output_directory"),
      },
    },
  ];
  it.each(cases)("$name", ({ record: overrides, request }) => {
    expect(buildStartJobRequest("audio_convert", record(overrides))).toEqual(request);
  });
});
