import { afterEach, describe, expect, it, vi } from "vitest";
import type { ScreenRecord } from "../../domain/wizard-state";
import { mediaPage, readyFiles, settle, type MediaPage } from "../../testing/media-page";

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

interface Case {
  name: string;
  tool?: "video_edit" | "audio_edit";
  edits: ScreenRecord[];
  custom?: boolean;
  // Run on both pages before the change.
  setup?(page: MediaPage): void;
  change(page: MediaPage): void;
}

// Focuses a control and clicks it, as a pointer or the keyboard would.
function hit(page: MediaPage, selector: string): void {
  const element = page.root.querySelector<HTMLElement>(selector);
  if (!element) {
    throw new Error(`Nothing matches ${selector}`);
  }
  element.focus();
  element.click();
}

function type(page: MediaPage, selector: string, value: string, event: "change" | "input" = "change"): void {
  page.root.querySelector<HTMLElement>(selector)!.focus();
  page.change(selector, value, event);
}

const tile = (kind: string) => `.app-catalog-tile[data-value="${kind}"]`;
const expand = (index: number) => (page: MediaPage) => page.click(`[data-action="edit-settings"][data-index="${index}"]`);

const trim = { kind: "trim", start_seconds: 0, duration_seconds: 30, end_seconds: 30, keep_mode: "duration" };
const resize = { kind: "resize", width: 1280, height: 720 };
const compress = { kind: "compress", tier: "balanced" };
const fade = { kind: "fade", fade_in_seconds: 0, fade_out_seconds: 1, also_fade_audio: true };

async function overlayPage(item: Case, patching: boolean): Promise<MediaPage> {
  const tool = item.tool ?? "video_edit";
  const fields = tool === "video_edit" ? { videoEditOperations: item.edits, videoEditUseCustomSequence: item.custom ?? false } : { audioEditOperations: item.edits, audioEditUseCustomSequence: item.custom ?? false };
  const page = await mediaPage(tool, "options", { inputEntries: readyFiles("/v/a.mp4", "/v/b.mp4"), ...fields });
  if (!patching) {
    vi.spyOn(page.controller, "patchOrRender").mockImplementation(() => page.controller.render());
  }
  page.press(item.custom ? "Edit custom sequence" : "Create a custom sequence", "body");
  await settle();
  item.setup?.(page);
  return page;
}

// What a user meets: the markup, the live values of the fields, and the focused control.
function seen(page: MediaPage) {
  const fields = Array.from(page.root.querySelectorAll<HTMLInputElement>("input, textarea")).map((field) => [field.id, field.value, field.checked]);
  const active = document.activeElement as HTMLElement | null;
  const focus = active && page.root.contains(active) ? active.id || active.dataset.focusKey || active.textContent : null;
  return { markup: page.root.innerHTML, fields, focus };
}

describe("the sequence overlay patched in place", () => {
  const cases: Case[] = [
    { name: "move down", edits: [trim, resize, compress], change: (page) => hit(page, '[data-action="edit-move-down"][data-index="0"]') },
    { name: "move up onto the first place; the expanded card goes along", edits: [trim, resize, fade], setup: expand(2), change: (page) => hit(page, '[data-action="edit-move-up"][data-index="2"]') },
    { name: "move the expanded card's neighbour", edits: [trim, resize, fade], setup: expand(1), change: (page) => hit(page, '[data-action="edit-move-down"][data-index="0"]') },
    { name: "Settings opens a card and closes the other", edits: [trim, resize], setup: expand(1), change: (page) => hit(page, '[data-action="edit-settings"][data-index="0"]') },
    { name: "a card tile sets a value", edits: [trim, compress], setup: expand(1), change: (page) => hit(page, '[data-action="video-edit-field"][data-value="smaller_file"]') },
    {
      name: "a number the record reads as it was is shown as read",
      edits: [{ kind: "crop", crop_x: 12, crop_y: 0, crop_width: 640, crop_height: 360 }],
      setup: (page) => {
        expand(0)(page);
        page.press("Advanced");
      },
      change: (page) => type(page, "#video-edit-0-crop_x", "12.7"),
    },
    { name: "a time row is split again", edits: [trim], setup: expand(0), change: (page) => type(page, "#video-edit-0-start_seconds-seconds", "75") },
    { name: "a check box", edits: [{ kind: "speed", multiplier: 1, keep_natural_audio_pitch: true }], setup: expand(0), change: (page) => hit(page, "#video-edit-0-keep_natural_audio_pitch") },
    { name: "Advanced switches the expanded resize card", edits: [trim, resize], setup: expand(1), change: (page) => page.press("Advanced") },
    { name: "typing a title keeps the caret; a blank title blocks the step behind", edits: [{ kind: "text_titles", text: "Hi", entire_video: true }], setup: expand(0), change: (page) => type(page, "#video-edit-0-text", " ", "input") },
    { name: "an added edit at the end", edits: [trim, resize], change: (page) => hit(page, tile("trim")) },
    { name: "the first edit of an empty sequence disables its tile and keeps focus in the overlay", edits: [], change: (page) => hit(page, tile("mute")) },
    { name: "a removed edit in the middle, the expanded one after it moving up", edits: [trim, resize, fade], setup: expand(2), change: (page) => hit(page, '[data-action="edit-remove"][data-index="1"]') },
    { name: "the last edit removed enables its tile again", edits: [{ kind: "mute" }], change: (page) => hit(page, '[data-action="edit-remove"][data-index="0"]') },
    { name: "a move in a custom sequence in use redraws its card behind", edits: [trim, resize], custom: true, change: (page) => hit(page, '[data-action="edit-move-down"][data-index="0"]') },
    { name: "audio: a preset tile", tool: "audio_edit", edits: [{ kind: "volume", volume_percent: 125 }, { kind: "normalize" }], setup: expand(0), change: (page) => hit(page, '[data-action="audio-edit-tile"][data-value="0"]') },
    { name: "audio: move up", tool: "audio_edit", edits: [{ kind: "volume", volume_percent: 125 }, { kind: "normalize" }], change: (page) => hit(page, '[data-action="edit-move-up"][data-index="1"]') },
  ];

  it.each(cases)("$name: the same page as a full render, without one", async (item) => {
    const full = await overlayPage(item, false);
    item.change(full);
    const expected = seen(full);
    document.body.innerHTML = "";

    const page = await overlayPage(item, true);
    const render = vi.spyOn(page.controller, "render");
    item.change(page);
    expect(render).not.toHaveBeenCalled();
    expect(seen(page)).toEqual(expected);
    expect(expected.focus).not.toBeNull();
  });

  it("typing keeps the text area's caret and the card's summary follows", async () => {
    const page = await overlayPage({ name: "", edits: [{ kind: "text_titles", text: "Hi", entire_video: true }], setup: expand(0), change: () => {} }, true);
    const area = page.root.querySelector<HTMLTextAreaElement>("#video-edit-0-text")!;
    area.focus();
    area.value = "Hi there";
    area.setSelectionRange(2, 2);
    area.dispatchEvent(new Event("input", { bubbles: true }));
    const now = document.activeElement as HTMLTextAreaElement;
    expect([now.id, now.selectionStart, now.selectionEnd]).toEqual(["video-edit-0-text", 2, 2]);
    expect(page.root.querySelector(".app-edit-summary")?.textContent).toBe("Add title: Hi there");
  });

  // A click on the next field fires the change of the one left, with the focus nowhere, before
  // the focus moves there: that field must still be on the page, and nothing else take the focus.
  it("a typed start time, then a click into the length: the length takes the focus and the typing", async () => {
    const page = await overlayPage({ name: "", edits: [trim], setup: expand(0), change: () => {} }, true);
    const length = page.root.querySelector<HTMLInputElement>('[data-field="duration_seconds"]')!;
    const start = page.root.querySelector<HTMLInputElement>("#video-edit-0-start_seconds-seconds")!;
    start.focus();
    start.value = "3";
    start.blur();
    start.dispatchEvent(new Event("change", { bubbles: true }));
    expect(document.activeElement).toBe(document.body);
    expect(length.isConnected).toBe(true);
    length.focus();
    await settle();
    page.change('[data-field="duration_seconds"]', "1.5");
    expect(document.activeElement).toBe(length);
    const [edit] = page.record().videoEditOperations;
    expect([edit.start_seconds, edit.duration_seconds]).toEqual([3, 1.5]);
  });

  const fallbacks: Array<{ name: string; change(page: MediaPage): void }> = [
    { name: "a favourite changes the catalogue", change: (page) => page.click('[data-action="edit-favorite"][data-value="trim"]') },
    {
      name: "a card missing from the page",
      change: (page) => {
        page.root.querySelector('.app-edit-card[data-edit-index="1"]')!.remove();
        page.click('[data-action="edit-move-down"][data-index="0"]');
      },
    },
  ];
  it.each(fallbacks)("$name: drawn in full", async ({ change }) => {
    const page = await overlayPage({ name: "", edits: [trim, resize, compress], change: () => {} }, true);
    const render = vi.spyOn(page.controller, "render");
    change(page);
    expect(render).toHaveBeenCalledTimes(1);
    const drawn = page.root.innerHTML;
    page.controller.render();
    expect(page.root.innerHTML).toBe(drawn);
    expect(page.root.querySelectorAll(".app-edit-card").length).toBe(3);
  });
});
