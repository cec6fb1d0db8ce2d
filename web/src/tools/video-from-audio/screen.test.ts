import { afterEach, describe, expect, it, vi } from "vitest";
import { buildStartJobRequest } from "../../actions/app-wizard-logic";
import { createInputEntry, type ToolInputEntry } from "../../domain/tool-input";
import { clampImageDuration, removeVisual, resetVisualOrder, syncVisualOrderPaths, visualsCheck } from "./rules";
import { mediaPage, readyFiles } from "../../testing/media-page";
import type { VideoFromAudioState } from "./rules-record";
import { toolRecord } from "../../testing/tool-records";

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

const folder = (path: string, files: string[]): ToolInputEntry => ({ ...createInputEntry(path, "folder", "ready"), discoveredPaths: files });

const fresh = (overrides: Partial<VideoFromAudioState> = {}): VideoFromAudioState =>
  syncVisualOrderPaths({
    ...toolRecord("video_from_audio"),
    inputEntries: readyFiles("/a/song.mp3"),
    destination: { mode: "output_directory", suffix: "-from-audio", outputDirectory: "/out", newFolderName: "videos" },
    ...overrides,
  });

describe("video from audio rules", () => {
  it.each([
    [3 - 5, 1],
    [598 + 5, 600],
    [0, 20],
    [Number.NaN, 20],
    [0.5, 1],
    [45, 45],
  ])("duration %d is kept as %d", (value, kept) => {
    expect(clampImageDuration(value)).toBe(kept);
  });

  it("a moved visual keeps its place when a folder is added; Reset puts entry order back", () => {
    let record = fresh({ visualEntries: readyFiles("/p/1.png", "/p/2.png") });
    record = { ...record, visualOrderPaths: ["/p/2.png", "/p/1.png"], visualOrderMode: "manual" };
    record = syncVisualOrderPaths({ ...record, visualEntries: [...record.visualEntries, folder("/more", ["/more/a.png", "/more/b.png"])] });
    expect(record.visualOrderPaths).toEqual(["/p/2.png", "/p/1.png", "/more/a.png", "/more/b.png"]);
    expect(record.visualHasFolderInput).toBe(true);
    record = resetVisualOrder(record);
    expect([record.visualOrderMode, record.visualOrderPaths]).toEqual(["folder", ["/p/1.png", "/p/2.png", "/more/a.png", "/more/b.png"]]);
  });

  it("Remove lasts through syncs; a later entry bringing the path again lets it back; Reset empties the set", () => {
    let record = fresh({ visualEntries: [folder("/p", ["/p/1.png", "/p/2.png", "/p/3.png"])] });
    record = syncVisualOrderPaths(removeVisual(record, 1));
    expect(record.visualOrderPaths).toEqual(["/p/1.png", "/p/3.png"]);
    record = syncVisualOrderPaths({ ...record, visualEntries: [...record.visualEntries, ...readyFiles("/q/4.png")] });
    expect(record.visualOrderPaths).toEqual(["/p/1.png", "/p/3.png", "/q/4.png"]);
    expect(buildStartJobRequest("video_from_audio", { ...record, visualOrderPaths: [] } as VideoFromAudioState).visual_inputs).toEqual(["/p/1.png", "/p/3.png", "/q/4.png"]);
    record = syncVisualOrderPaths({ ...record, visualEntries: [...record.visualEntries, ...readyFiles("/p/2.png")] });
    expect(record.visualOrderPaths).toEqual(["/p/1.png", "/p/3.png", "/q/4.png", "/p/2.png"]);
    record = resetVisualOrder(syncVisualOrderPaths(removeVisual(record, 0)));
    expect(record.visualOrderExcludedPaths).toEqual([]);
    expect(record.visualOrderPaths).toContain("/p/1.png");
  });

  it("every visual removed blocks the step", () => {
    let record = fresh({ visualEntries: readyFiles("/p/1.png", "/p/2.png") });
    record = syncVisualOrderPaths(removeVisual(removeVisual(record, 0), 0));
    expect(record.visualOrderPaths).toEqual([]);
    expect(visualsCheck(record)).toEqual({ ok: false, hint: "Add an image, video, or folder with images and videos." });
    expect(visualsCheck(fresh({ visualEntries: [createInputEntry("/p", "folder")] }))).toEqual({ ok: false, hint: "Wait for folder scanning to finish." });
  });
});

describe("video from audio requests", () => {
  const frame = {
    destination_mode: "output_directory",
    destination_suffix: "-from-audio",
    new_folder_name: "videos",
    conflict_mode: "add_timestamp",
    unique_substring: "from-audio",
  };
  const base = { tool_id: "video_from_audio", inputs: ["/a/song.mp3"], urls: [], dry_run: false };
  const cases: Array<{ name: string; record: Partial<VideoFromAudioState>; request: object }> = [
    {
      name: "the defaults",
      record: { visualEntries: readyFiles("/p/1.png") },
      request: {
        ...base,
        visual_inputs: ["/p/1.png"],
        output_dir: "/out",
        options: { ...frame, image_duration_seconds: "20", transition: "none", transition_duration_seconds: "0.5" },
      },
    },
    {
      name: "a length of 12 goes as typed; a blank suffix beside the songs; the clamped duration",
      record: {
        visualEntries: readyFiles("/p/1.png", "/p/2.png"),
        transition: "wipe",
        transitionDurationSeconds: 12,
        imageDurationSeconds: 900,
        destination: { mode: "in_place_suffix", suffix: "  ", outputDirectory: "", newFolderName: "videos" },
      },
      request: {
        ...base,
        visual_inputs: ["/p/1.png", "/p/2.png"],
        options: {
          ...frame,
          destination_mode: "in_place_suffix",
          image_duration_seconds: "600",
          transition: "wipe",
          transition_duration_seconds: "12",
        },
      },
    },
  ];
  it.each(cases)("$name", ({ record, request }) => {
    expect(buildStartJobRequest("video_from_audio", fresh(record))).toEqual(request);
  });
});

describe("the advanced video settings overlay", () => {
  it("reads the typed length on Done, not on Cancel; an unreadable or 0 length keeps the last", async () => {
    const page = await mediaPage("video_from_audio", "visuals", fresh({ visualEntries: readyFiles("/p/1.png", "/p/2.png") }));
    page.press("Advanced", "body");
    page.press("Fade");
    page.change("#vfa-transition-length", "0.3", "input");
    page.press("+5 sec");
    expect(page.root.querySelector<HTMLInputElement>("#vfa-transition-length")!.value).toBe("0.3");
    page.press("Cancel");
    expect(page.record().transitionDurationSeconds).toBe(0.5);
    page.press("Advanced", "body");
    page.press("Fade");
    page.press("+5 sec");
    page.change("#vfa-transition-length", "0.3", "input");
    page.press("Done");
    page.press("Advanced", "body");
    expect(page.root.querySelector("[data-vfa-summary]")?.textContent).toBe("25 sec images, fade transitions (0.3 sec)");
    for (const typed of ["0", "x"]) {
      page.change("#vfa-transition-length", typed, "input");
      page.press("Done");
      page.press("Advanced", "body");
    }
    expect(page.record().transitionDurationSeconds).toBe(0.3);
  });

  it("Cancel and Escape put back the order, the removed visuals and the timing the overlay opened with", async () => {
    const page = await mediaPage("video_from_audio", "visuals", fresh({ visualEntries: readyFiles("/p/1.png", "/p/2.png", "/p/3.png") }));
    const escape = () => {
      const target = document.activeElement ?? page.root.querySelector('[role="dialog"]')!;
      target.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    };
    const opened = page.record();
    for (const leave of [() => page.press("Cancel"), escape]) {
      page.press("Advanced", "body");
      page.click('[data-action="vfa-move-down"][data-index="0"]');
      page.click('[data-action="vfa-remove"][data-index="2"]');
      page.press("Wipe");
      page.press("30s");
      expect(page.record().visualOrderPaths).toEqual(["/p/2.png", "/p/1.png"]);
      leave();
      const record = page.record();
      expect([record.visualAdvancedOpen, record.visualOrderPaths, record.visualOrderExcludedPaths, record.visualOrderMode, record.transition, record.imageDurationSeconds]).toEqual([
        false,
        ["/p/1.png", "/p/2.png", "/p/3.png"],
        [],
        opened.visualOrderMode,
        "none",
        20,
      ]);
    }
  });

  it("removing every visual blocks Next and starts nothing", async () => {
    const page = await mediaPage("video_from_audio", "visuals", fresh({ visualEntries: readyFiles("/p/1.png") }));
    page.press("Advanced", "body");
    page.click('[data-action="vfa-remove"][data-index="0"]');
    page.press("Done");
    const next = page.root.querySelector<HTMLElement>('[data-action="wizard-next"]')!;
    expect(next.getAttribute("data-tooltip")).toBe("Add an image, video, or folder with images and videos.");
    next.click();
    expect(page.record().activeStep).toBe("visuals");
    expect(page.fake.names()).not.toContain("start_job");
  });

  it("leaving the step reads the typed length and closes the overlay", async () => {
    const page = await mediaPage("video_from_audio", "visuals", fresh({ visualEntries: readyFiles("/p/1.png"), transition: "slide" }));
    page.press("Advanced", "body");
    page.change("#vfa-transition-length", "2.5", "input");
    page.click('[data-action="wizard-next"]');
    expect([page.record().activeStep, page.record().transitionDurationSeconds, page.record().visualAdvancedOpen]).toEqual(["destination", 2.5, false]);
  });

  it("a row dragged by its handle onto another takes its place; a cancelled drag moves nothing", async () => {
    const page = await mediaPage("video_from_audio", "visuals", fresh({ visualEntries: readyFiles("/p/1.png", "/p/2.png", "/p/3.png") }));
    page.press("Advanced", "body");
    const rowAt = (index: number) => page.root.querySelector(`[data-visual-index="${index}"] .app-order-name`)!;
    const pointer = (type: string, target: EventTarget) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0 }) as PointerEvent);
    const names = () => Array.from(page.root.querySelectorAll(".app-order-name")).map((item) => item.textContent);
    let under: Element = rowAt(2);
    document.elementFromPoint = () => under;
    pointer("pointerdown", page.root.querySelector('[data-action="vfa-drag"][data-index="0"]')!);
    pointer("pointermove", window);
    expect(page.root.querySelector('[data-visual-index="2"]')?.classList.contains("is-drop-target")).toBe(true);
    pointer("pointerup", window);
    expect(names()).toEqual(["2.png", "3.png", "1.png"]);
    expect(page.record().visualOrderMode).toBe("manual");
    under = rowAt(0);
    pointer("pointerdown", page.root.querySelector('[data-action="vfa-drag"][data-index="2"]')!);
    pointer("pointercancel", window);
    pointer("pointerup", window);
    expect(names()).toEqual(["2.png", "3.png", "1.png"]);
  });
});
