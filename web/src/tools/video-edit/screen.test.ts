import { afterEach, describe, expect, it, vi } from "vitest";
import { buildStartJobRequest } from "../../actions/app-wizard-logic";
import { videoEditOptionsCheck, videoOperationRecord } from "./rules";
import { computeCenteredAspectCrop, fadeDurationFields, fadeEffectFields, markedFadeEffect } from "./rules-controls";
import { type ScreenRecord } from "../../domain/wizard-state";
import { mediaPage, readyFiles, settle, type MediaPage } from "../../testing/media-page";
import type { VideoEditState } from "./rules-record";
import { toolRecord } from "../../testing/tool-records";

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

const fresh = (overrides: Partial<VideoEditState> = {}): VideoEditState => ({
  ...toolRecord("video_edit"),
  inputEntries: readyFiles("/v/clip.mp4"),
  ...overrides,
});

// The 33 keys with the fallbacks, for records written out in full below.
const fallbacks = {
  start_seconds: 0,
  duration_seconds: 30,
  end_seconds: 30,
  keep_mode: "duration",
  width: 0,
  height: 0,
  fit: "exact",
  tier: "balanced",
  multiplier: 1,
  keep_natural_audio_pitch: true,
  fade_in_seconds: 0,
  fade_out_seconds: 0,
  also_fade_audio: true,
  x: 0,
  y: 0,
  rotation: "clockwise_90",
  flip: "horizontal",
  music_path: "",
  volume_percent: 30,
  music_fade_in_seconds: 2,
  music_fade_out_seconds: 2,
  loop_if_shorter: false,
  captions_path: "",
  vertical_position: "bottom",
  image_path: "",
  opacity: 0.7,
  position: "top_right",
  size: "small",
  text: "",
  style: "simple",
  text_size: "medium",
  entire_video: true,
};

describe("video edit requests", () => {
  it("the default wizard: preset builtin-tiktok and three full records, as exact text", () => {
    const request = buildStartJobRequest("video_edit", fresh());
    const record = (kind: string, fields: ScreenRecord) => JSON.stringify({ kind, ...fallbacks, ...fields });
    expect(request).toEqual({
      tool_id: "video_edit",
      inputs: ["/v/clip.mp4"],
      urls: [],
      dry_run: false,
      preset: "builtin-tiktok",
      options: {
        destination_mode: "in_place_suffix",
        destination_suffix: "-edited",
        new_folder_name: "edited",
        conflict_mode: "add_timestamp",
        unique_substring: "cvnl",
        operations: `[${record("resize", { width: 1080, height: 1920, fit: "pad" })},${record("compress", { tier: "social_media" })},${record("normalize_audio", {})}]`,
      },
    });
    for (const sent of JSON.parse(request.options!.operations)) {
      expect(Object.keys(sent)).toEqual(["kind", ...Object.keys(fallbacks)]);
    }
  });

  const cases: Array<{ name: string; edit: ScreenRecord; sent: Partial<typeof fallbacks> }> = [
    { name: "crop: size in width and height, offsets in x and y", edit: { kind: "crop", crop_x: 656, crop_y: 0, crop_width: 607, crop_height: 1080, width: 9 }, sent: { width: 607, height: 1080, x: 656, y: 0 } },
    { name: "text titles over a range", edit: { kind: "text_titles", entire_video: false, text_start_seconds: 4, text_end_seconds: 9, start_seconds: 1 }, sent: { start_seconds: 4, end_seconds: 9, entire_video: false } },
    { name: "text titles over the entire video", edit: { kind: "text_titles", entire_video: true, text_start_seconds: 4, text_end_seconds: 9 }, sent: { start_seconds: 0, end_seconds: 30 } },
    { name: "resize keeping the shape sends height 0", edit: { kind: "resize", width: 1280, height: 720, resize_maintain_aspect: true }, sent: { width: 1280, height: 0 } },
    { name: "captions position and watermark opacity", edit: { kind: "watermark", opacity: 0.45, captions_vertical_position: "top" }, sent: { opacity: 0.45, vertical_position: "top" } },
  ];
  it.each(cases)("$name", ({ edit, sent }) => {
    expect(videoOperationRecord(edit)).toMatchObject(sent);
  });
});

describe("video edit checks", () => {
  const cases: Array<{ name: string; edits: ScreenRecord[]; hint?: string }> = [
    { name: "empty", edits: [], hint: "Add at least one edit before you continue." },
    { name: "end time before the start", edits: [{ kind: "trim", keep_mode: "end_time", start_seconds: 10, end_seconds: 10 }], hint: "Trim length must be greater than 0 seconds." },
    { name: "edits are checked in order", edits: [{ kind: "captions", captions_path: "" }, { kind: "background_music", music_path: " " }], hint: "Choose a captions file." },
    { name: "music without a file", edits: [{ kind: "background_music", music_path: "  " }], hint: "Choose a music file for background music." },
    { name: "watermark without an image", edits: [{ kind: "watermark" }], hint: "Choose an image for the watermark." },
    { name: "blank title", edits: [{ kind: "text_titles", text: " " }], hint: "Enter text for the title overlay." },
    { name: "speed 4.5", edits: [{ kind: "speed", multiplier: 4.5 }], hint: "Choose a speed between half as fast and four times as fast." },
    { name: "speed 4 and a kept duration pass", edits: [{ kind: "speed", multiplier: 4 }, { kind: "trim", duration_seconds: 0.5 }] },
  ];
  it.each(cases)("$name", ({ edits, hint }) => {
    expect(videoEditOptionsCheck(fresh({ videoEditOperations: edits }))).toEqual(hint ? { ok: false, hint } : { ok: true });
  });
});

describe("the centred crop and the fade rules", () => {
  it.each([
    [1920, 1080, 9, 16, { x: 656, y: 0, width: 607, height: 1080 }],
    [1920, 1080, 1, 1, { x: 420, y: 0, width: 1080, height: 1080 }],
    [1920, 1080, 16, 9, { x: 0, y: 0, width: 1920, height: 1080 }],
    [1920, 1080, 21, 9, { x: 0, y: 129, width: 1920, height: 822 }],
    [320, 240, 1, 1, { x: 40, y: 0, width: 240, height: 240 }],
    [0, 1080, 1, 1, { x: 0, y: 0, width: 640, height: 480 }],
  ])("%i × %i at %i:%i", (width, height, a, b, box) => {
    expect(computeCenteredAspectCrop(width, height, a, b)).toEqual(box);
  });

  it("Fade out keeps out 1; Smooth sets out 2 and leaves in 0; in + out then sets both to 2", () => {
    let fade: ScreenRecord = { kind: "fade", fade_in_seconds: 0, fade_out_seconds: 1 };
    fade = { ...fade, ...fadeEffectFields(fade, "out") };
    expect([fade.fade_in_seconds, fade.fade_out_seconds, markedFadeEffect(fade)]).toEqual([0, 1, "out"]);
    fade = { ...fade, ...fadeDurationFields(fade, 2) };
    expect([fade.fade_in_seconds, fade.fade_out_seconds]).toEqual([0, 2]);
    fade = { ...fade, ...fadeEffectFields(fade, "both") };
    expect([fade.fade_in_seconds, fade.fade_out_seconds, markedFadeEffect(fade)]).toEqual([2, 2, "both"]);
    expect(fadeEffectFields({ fade_in_seconds: 0, fade_out_seconds: 0 }, "in")).toEqual({ fade_in_seconds: 1, fade_out_seconds: 0 });
  });
});

async function overlayWith(edits: ScreenRecord[], script?: Parameters<typeof mediaPage>[3]): Promise<MediaPage> {
  const page = await mediaPage("video_edit", "options", { inputEntries: readyFiles("/v/clip.mp4"), videoEditOperations: edits }, script);
  page.press("Create a custom sequence", "body");
  await settle();
  return page;
}

const tiles = (page: MediaPage, label: string) =>
  Array.from(page.root.querySelectorAll<HTMLButtonElement>(".app-catalog-tile")).filter((item) => item.querySelector(".app-choice-title")?.textContent === label);
const cardTitles = (page: MediaPage) =>
  Array.from(page.root.querySelectorAll('[role="dialog"] [aria-pressed="true"] .app-choice-title')).map((item) => item.textContent);

describe("the video edit overlay and its controls", () => {
  it("asks for the first input's size; crop presets follow it; both Advanced views reset on opening", async () => {
    const page = await overlayWith([{ kind: "crop", crop_x: 0, crop_y: 0, crop_width: 640, crop_height: 360 }], (fake) =>
      fake.answer("probe_video_dimensions_command", { width: 1920, height: 1080 }),
    );
    expect(page.fake.calls.filter((call) => call.name === "probe_video_dimensions_command").map((call) => call.args)).toEqual([{ path: "/v/clip.mp4" }]);
    page.click('[data-action="edit-settings"][data-index="0"]');
    page.click('[data-action="video-edit-crop-preset"][data-value="0"]');
    expect(page.record().videoEditOperations[0]).toMatchObject({ crop_x: 656, crop_y: 0, crop_width: 607, crop_height: 1080 });
    expect(cardTitles(page)).toEqual(["Phone-style vertical", "Story-style vertical"]);
    page.press("Advanced");
    page.change("#video-edit-0-crop_x", "12.7");
    page.change("#video-edit-0-crop_y", "abc");
    expect(page.record().videoEditOperations[0]).toMatchObject({ crop_x: 12, crop_y: 0 });
    page.press("Cancel");
    page.press("Create a custom sequence", "body");
    await settle();
    expect(page.record().videoEditCropAdvanced).toBe(false);
  });

  it("names each card's Settings and Remove by its edit and place for a screen reader", async () => {
    const page = await overlayWith([{ kind: "mute" }, { kind: "speed" }, { kind: "mute" }]);
    const names = (action: string) => Array.from(page.root.querySelectorAll(`[data-action="${action}"]`), (item) => item.getAttribute("aria-label"));
    const labels = Array.from(page.root.querySelectorAll('[role="dialog"] .app-edit-label'), (item) => item.textContent);
    expect(names("edit-settings")).toEqual(labels.map((label, index) => `Settings for ${label}, edit ${index + 1}`));
    expect(names("edit-remove")).toEqual(labels.map((label, index) => `Remove ${label}, edit ${index + 1}`));
    expect(new Set(names("edit-remove")).size).toBe(3);
  });

  it("Cancel and Escape put back the sequence the overlay opened with; Done keeps it", async () => {
    const page = await overlayWith([{ kind: "mute" }, { kind: "rotate" }, { kind: "speed" }]);
    const kinds = () => page.record().videoEditOperations.map((operation) => operation.kind);
    const escape = () => {
      const target = document.activeElement ?? page.root.querySelector('[role="dialog"]')!;
      target.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    };
    page.click('[data-action="edit-remove"][data-index="0"]');
    page.click('[data-action="edit-move-down"][data-index="0"]');
    expect(kinds()).toEqual(["speed", "rotate"]);
    page.press("Cancel");
    page.press("Create a custom sequence", "body");
    await settle();
    expect(Array.from(page.root.querySelectorAll('[role="dialog"] .app-edit-label')).map((item) => item.textContent)).toHaveLength(3);
    expect(kinds()).toEqual(["mute", "rotate", "speed"]);
    page.click('[data-action="edit-remove"][data-index="1"]');
    escape();
    expect(page.root.querySelector('[role="dialog"]')).toBeNull();
    expect(kinds()).toEqual(["mute", "rotate", "speed"]);
    page.press("Create a custom sequence", "body");
    await settle();
    page.click('[data-action="edit-remove"][data-index="1"]');
    page.press("Done");
    expect(kinds()).toEqual(["mute", "speed"]);
    page.press("Edit custom sequence", "body");
    await settle();
    page.click('[data-action="edit-remove"][data-index="0"]');
    page.press("Cancel");
    expect(kinds()).toEqual(["mute", "speed"]);
    expect(page.root.querySelector(".app-custom-card")?.textContent).toContain("Mute audio, ");
  });

  it("a failed probe takes 1920 × 1080", async () => {
    const page = await overlayWith([], (fake) => fake.fail("probe_video_dimensions_command", "Could not read the video."));
    expect(page.record().videoEditProbeRef).toEqual({ width: 1920, height: 1080 });
  });

  it("time rows store seconds and show them split; text titles leave the trim fields alone", async () => {
    const page = await overlayWith([{ kind: "trim", start_seconds: 0, duration_seconds: 30, end_seconds: 30, keep_mode: "duration" }, { kind: "text_titles", text: "Hi", entire_video: false, text_start_seconds: 0, text_end_seconds: 5 }]);
    page.click('[data-action="edit-settings"][data-index="0"]');
    page.change("#video-edit-0-start_seconds-hours", "1");
    page.change("#video-edit-0-start_seconds-minutes", "30");
    page.change("#video-edit-0-start_seconds-seconds", "75");
    expect(page.record().videoEditOperations[0].start_seconds).toBe(5475);
    const shown = ["hours", "minutes", "seconds"].map((part) => page.root.querySelector<HTMLInputElement>(`#video-edit-0-start_seconds-${part}`)!.value);
    expect(shown).toEqual(["1", "31", "15"]);
    expect(page.root.querySelector("[data-trim-summary]")?.textContent).toBe("Keep 30 seconds starting at 1:31:15");
    page.press("End time");
    page.change("#video-edit-0-end_seconds-minutes", "-5");
    expect(page.record().videoEditOperations[0].end_seconds).toBe(0);
    page.click('[data-action="edit-settings"][data-index="1"]');
    page.change("#video-edit-1-text_end_seconds-minutes", "2");
    page.change("#video-edit-1-text_start_seconds-seconds", "7");
    expect(page.record().videoEditOperations[1]).toMatchObject({ text_start_seconds: 7, text_end_seconds: 125 });
    expect(page.record().videoEditOperations[0]).toMatchObject({ start_seconds: 5475, end_seconds: 0 });
  });

  it("a typed trim length still in its field is the one Done keeps, a start time too", async () => {
    const page = await overlayWith([{ kind: "trim", start_seconds: 0, duration_seconds: 2, end_seconds: 30, keep_mode: "duration" }]);
    page.click('[data-action="edit-settings"][data-index="0"]');
    const typeWithoutLeaving = (selector: string, value: string) => {
      const field = page.root.querySelector<HTMLInputElement>(selector)!;
      field.focus();
      field.value = value;
      field.dispatchEvent(new Event("input", { bubbles: true }));
    };
    typeWithoutLeaving("#video-edit-0-duration_seconds", "1.5");
    page.click('[data-action="edit-done-sequence"]');
    expect(page.record().videoEditOperations[0].duration_seconds).toBe(1.5);
    expect(JSON.parse(buildStartJobRequest("video_edit", page.record()).options!.operations)[0].duration_seconds).toBe(1.5);
    page.press("Edit custom sequence", "body");
    await settle();
    page.click('[data-action="edit-settings"][data-index="0"]');
    typeWithoutLeaving("#video-edit-0-start_seconds-seconds", "4");
    page.click('[data-action="edit-done-sequence"]');
    expect(page.record().videoEditOperations[0]).toMatchObject({ start_seconds: 4, duration_seconds: 1.5 });
  });

  it("opacity 45 stores 0.45; keep shape sets height 0, unticking 1080", async () => {
    const page = await overlayWith([{ kind: "watermark", image_path: "/i.png", position: "top_right", size: "small", opacity: 0.7 }, { kind: "resize", width: 1280, height: 720 }]);
    page.click('[data-action="edit-settings"][data-index="0"]');
    page.change("#video-edit-0-opacity", "45", "input");
    expect(page.record().videoEditOperations[0].opacity).toBe(0.45);
    expect(page.root.querySelector('[data-slider-value="video-edit-0-opacity"]')?.textContent).toBe("45%");
    expect(JSON.parse(buildStartJobRequest("video_edit", page.record()).options!.operations)[0].opacity).toBe(0.45);
    page.click('[data-action="edit-settings"][data-index="1"]');
    page.press("Advanced");
    const keep = page.root.querySelector<HTMLInputElement>("#video-edit-1-resize_maintain_aspect")!;
    keep.checked = true;
    keep.dispatchEvent(new Event("change", { bubbles: true }));
    expect(page.record().videoEditOperations[1]).toMatchObject({ resize_maintain_aspect: true, height: 0 });
    const again = page.root.querySelector<HTMLInputElement>("#video-edit-1-resize_maintain_aspect")!;
    again.checked = false;
    again.dispatchEvent(new Event("change", { bubbles: true }));
    expect(page.root.querySelector<HTMLInputElement>("#video-edit-1-height")!.value).toBe("1080");
  });

  it("a chosen music file stays raw, is shown as text and is cleared; a cancelled dialog changes nothing", async () => {
    const answers: Array<string[] | null> = [["/m/a&b <i>.mp3"], null];
    const page = await overlayWith([{ kind: "background_music", music_path: "", volume_percent: 30 }], (fake) =>
      fake.answer("dialog.open", () => answers.shift() ?? null),
    );
    page.click('[data-action="edit-settings"][data-index="0"]');
    page.press("Choose music file");
    await settle();
    expect(page.record().videoEditOperations[0].music_path).toBe("/m/a&b <i>.mp3");
    expect(page.root.querySelector('[role="dialog"] .app-file-row .app-path')?.textContent).toBe("/m/a&b <i>.mp3");
    expect(page.fake.calls.find((call) => call.name === "dialog.open")?.args).toMatchObject({
      multiple: false,
      filters: [{ name: "Audio", extensions: ["mp3", "wav", "aac", "m4a"] }],
    });
    page.press("Choose music file");
    await settle();
    expect(page.record().videoEditOperations[0].music_path).toBe("/m/a&b <i>.mp3");
    page.press("Clear");
    expect(page.record().videoEditOperations[0].music_path).toBe("");
  });

  it("a favourite shows under Favorites only; a second Mute cannot be added, a second Trim can", async () => {
    const page = await overlayWith([]);
    expect(tiles(page, "Trim").length).toBe(1);
    const headings = () => Array.from(page.root.querySelectorAll(".app-catalog-heading")).map((item) => item.textContent);
    expect(headings()).toEqual(["Favorites", "Basic", "Transform", "Quality", "Audio", "Effects"]);
    tiles(page, "Mute audio")[0].click();
    expect(tiles(page, "Mute audio")[0].disabled).toBe(true);
    tiles(page, "Trim")[0].click();
    tiles(page, "Trim")[0].click();
    expect(page.record().videoEditOperations.map((edit) => edit.kind)).toEqual(["mute", "trim", "trim"]);
    page.click('[data-action="edit-favorite"][data-value="mute"]');
    expect(tiles(page, "Mute audio").length).toBe(1);
    page.click('[data-action="edit-favorite"][data-value="trim"]');
    expect(tiles(page, "Trim").length).toBe(1);
    expect(page.record().videoEditFavoriteKinds).toEqual(["background_music", "text_titles", "mute"]);
  });

  it("a background music edit without a file blocks the step", async () => {
    const page = await overlayWith([]);
    tiles(page, "Background music")[0].click();
    page.press("Done");
    expect(page.root.querySelector('[data-action="wizard-next"]')!.getAttribute("data-tooltip")).toBe("Choose a music file for background music.");
  });
});
