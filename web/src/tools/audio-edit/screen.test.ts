import { afterEach, describe, expect, it, vi } from "vitest";
import { buildStartJobRequest } from "../../actions/app-wizard-logic";
import { audioEditDestinationCheck, audioEditOptionsCheck } from "./rules";
import { type ScreenRecord } from "../../domain/wizard-state";
import { mediaPage, readyFiles, type MediaPage } from "../../testing/media-page";
import type { AudioEditState } from "./rules-record";
import { toolRecord } from "../../testing/tool-records";

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

const fresh = (overrides: Partial<AudioEditState> = {}): AudioEditState => ({
  ...toolRecord("audio_edit"),
  inputEntries: readyFiles("/a/one.wav"),
  ...overrides,
});

const tile = (page: MediaPage, label: string) =>
  Array.from(page.root.querySelectorAll<HTMLButtonElement>(".app-catalog-tile")).filter((item) => item.querySelector(".app-choice-title")?.textContent === label);

describe("audio edit requests", () => {
  const frame = {
    destination_mode: "in_place_suffix",
    destination_suffix: "-edited",
    new_folder_name: "edited",
    conflict_mode: "add_timestamp",
    unique_substring: "cvnl",
  };
  const base = { tool_id: "audio_edit", inputs: ["/a/one.wav"], urls: [], dry_run: false };
  const cases: Array<{ name: string; record: Partial<AudioEditState>; request: object }> = [
    {
      name: "the default wizard",
      record: {},
      request: {
        ...base,
        preset: "builtin-cleanup",
        options: { ...frame, operations: '[{"kind":"remove_silence","threshold_db":-35,"minimum_silence_seconds":0.3},{"kind":"normalize"}]' },
      },
    },
    {
      name: "a custom sequence keeps the template id; fields in the table's order, trims as texts",
      record: {
        audioEditUseCustomSequence: true,
        audioEditOperations: [
          { kind: "fade", fade_out_seconds: 2, fade_in_seconds: 1 },
          { kind: "trim", trim_duration: 60, trim_start: "0.00" },
          { kind: "speed", speed_multiplier: "1.5" },
          { kind: "volume" },
        ],
      },
      request: {
        ...base,
        preset: "builtin-cleanup",
        options: {
          ...frame,
          operations:
            '[{"kind":"fade","fade_in_seconds":1,"fade_out_seconds":2},{"kind":"trim","trim_start":"0.00","trim_duration":"60.00"},{"kind":"speed","speed_multiplier":1.5},{"kind":"volume","volume_percent":125}]',
        },
      },
    },
  ];
  it.each(cases)("$name", ({ record, request }) => {
    expect(buildStartJobRequest("audio_edit", fresh(record))).toEqual(request);
  });
});

describe("audio edit checks", () => {
  const op = (kind: string, fields: ScreenRecord = {}): ScreenRecord => ({ kind, ...fields });
  const cases: Array<{ name: string; operations: ScreenRecord[]; files?: number; hint?: string }> = [
    { name: "empty sequence", operations: [], hint: "Add at least one edit before you continue." },
    { name: "two merges before a bad speed", operations: [op("speed", { speed_multiplier: 3 }), op("merge"), op("merge")], files: 1, hint: "You can only add merge once." },
    { name: "speed before volume", operations: [op("volume", { volume_percent: 0 }), op("speed", { speed_multiplier: 0.4 })], hint: "Speed must stay between 50 percent and 200 percent." },
    { name: "speed 2 and volume 400 pass", operations: [op("speed", { speed_multiplier: 2 }), op("volume", { volume_percent: 400 })] },
    { name: "volume 0", operations: [op("volume", { volume_percent: 0 })], hint: "Volume must stay between 1 and 400 percent." },
    { name: "volume above 400 before a lone merge", operations: [op("merge"), op("volume", { volume_percent: 401 })], files: 1, hint: "Volume must stay between 1 and 400 percent." },
    { name: "merge with one file", operations: [op("merge")], files: 1, hint: "Choose at least two audio files if you want to merge them together." },
    { name: "merge with two files", operations: [op("merge")], files: 2 },
  ];
  it.each(cases)("$name", ({ operations, files = 1, hint }) => {
    const paths = Array.from({ length: files }, (_, position) => `/a/${position}.wav`);
    const check = audioEditOptionsCheck(fresh({ audioEditOperations: operations, inputEntries: readyFiles(...paths) }));
    expect(check).toEqual(hint ? { ok: false, hint } : { ok: true });
  });

  it("a merge needs a chosen folder; without one any destination the overlay allows goes", () => {
    const merge = fresh({ audioEditOperations: [{ kind: "merge" }] });
    const hint = { ok: false, hint: "Choose a save folder when merging files together." };
    expect(audioEditDestinationCheck(merge)).toEqual(hint);
    expect(audioEditDestinationCheck({ ...merge, destination: { ...merge.destination, mode: "output_directory", outputDirectory: " " } })).toEqual(hint);
    expect(audioEditDestinationCheck({ ...merge, destination: { ...merge.destination, mode: "output_directory", outputDirectory: "/o" } }).ok).toBe(true);
    expect(audioEditDestinationCheck(fresh({ destination: { ...merge.destination, mode: "new_folder" } })).ok).toBe(true);
  });
});

describe("the audio edit screens", () => {
  it("the default wizard goes on at once; Combine switches a destination beside the inputs to one folder", async () => {
    const page = await mediaPage("audio_edit", "options", { inputEntries: readyFiles("/a/1.wav", "/a/2.wav") });
    expect(page.root.querySelector('[data-action="wizard-next"]')?.hasAttribute("aria-disabled")).toBe(false);
    page.click('[data-action="edit-template"][data-value="builtin-combine"]');
    expect(page.record().destination.mode).toBe("output_directory");
    expect(page.record().audioEditOperations).toEqual([{ kind: "merge" }, { kind: "normalize" }]);
    const select = page.root.querySelector<HTMLSelectElement>("#edit-template-audio_edit")!;
    expect(select.value).toBe("builtin-combine");
    page.change("#edit-template-audio_edit", "");
    expect(page.record().preset).toBe("builtin-combine");
    page.change("#edit-template-audio_edit", "builtin-louder");
    expect([page.record().preset, page.record().audioEditOperations[0]]).toEqual(["builtin-louder", { kind: "volume", volume_percent: 125 }]);
  });

  it("a merge with one file blocks the options step; with two, a destination beside the files blocks the next", async () => {
    const page = await mediaPage("audio_edit", "options", { audioEditOperations: [{ kind: "merge" }] });
    const next = () => page.root.querySelector('[data-action="wizard-next"]')!;
    expect(next().getAttribute("data-tooltip")).toBe("Choose at least two audio files if you want to merge them together.");
    const two = await mediaPage("audio_edit", "destination", { audioEditOperations: [{ kind: "merge" }], inputEntries: readyFiles("/a/1.wav", "/a/2.wav") });
    expect(two.root.querySelector('[data-action="wizard-next"]')!.getAttribute("data-tooltip")).toBe("Choose a save folder when merging files together.");
  });

  it("a kind in the sequence disables its tile, also under Favorites and in search results", async () => {
    const page = await mediaPage("audio_edit", "options");
    page.press("Create a custom sequence", "body");
    expect(page.root.querySelector('[role="dialog"] .app-edit-count')?.textContent).toBe("2 edits selected");
    expect(tile(page, "Remove silence").map((item) => item.disabled)).toEqual([true, true]);
    tile(page, "Adjust volume")[0].click();
    page.click('[data-action="edit-favorite"][data-value="volume"]');
    expect(tile(page, "Adjust volume").map((item) => item.disabled)).toEqual([true, true]);
    page.change("#edit-search-audio_edit", "  LOUDER ", "input");
    expect(Array.from(page.root.querySelectorAll(".app-catalog-heading")).map((item) => item.textContent)).toEqual(["Favorites", "Levels"]);
    expect(tile(page, "Adjust volume").map((item) => item.disabled)).toEqual([true, true]);
  });

  it("removing every edit and Done clears the custom mark and blocks the step", async () => {
    const page = await mediaPage("audio_edit", "options");
    page.press("Create a custom sequence", "body");
    page.click('[data-action="edit-remove"][data-index="1"]');
    page.click('[data-action="edit-remove"][data-index="0"]');
    expect(page.root.querySelector('[role="dialog"] .app-empty-line')?.textContent).toBe("Add edits from the list on the left to build your sequence.");
    page.press("Done");
    expect(page.record().audioEditUseCustomSequence).toBe(false);
    expect(page.root.querySelector('[data-action="edit-open-sequence"]')?.textContent).toBe("Create a custom sequence");
    expect(page.root.querySelector('[data-action="wizard-next"]')!.getAttribute("data-tooltip")).toBe("Add at least one edit before you continue.");
  });

  it("a custom sequence with a 60 s trim, moved first, sent with the template id", async () => {
    const page = await mediaPage("audio_edit", "options");
    page.press("Create a custom sequence", "body");
    tile(page, "Trim or cut")[0].click();
    page.click('[data-action="edit-settings"][data-index="2"]');
    page.press("60s");
    expect(page.root.querySelector('[data-edit-index="2"] .app-edit-summary')?.textContent).toBe("Keep 60.00 seconds starting at 0.00 seconds");
    page.click('[data-action="edit-move-up"][data-index="2"]');
    page.click('[data-action="edit-move-up"][data-index="1"]');
    expect(page.record().audioEditExpandedOperationIndex).toBe(0);
    page.press("Done");
    expect(page.root.querySelector(".app-custom-card")?.textContent).toContain("Trim or cut, Remove silence, Normalize audio");
    const request = buildStartJobRequest("audio_edit", page.record());
    expect(request.preset).toBe("builtin-cleanup");
    expect(JSON.parse(request.options!.operations)[0]).toEqual({ kind: "trim", trim_start: "0.00", trim_duration: "60.00" });
  });

  it("Cancel puts back the edits the overlay opened with and leaves the custom mark as it is", async () => {
    const page = await mediaPage("audio_edit", "options");
    page.press("Create a custom sequence", "body");
    tile(page, "Change speed")[0].click();
    page.press("Cancel");
    expect(page.record().audioEditOperations.map((operation) => operation.kind)).toEqual(["remove_silence", "normalize"]);
    expect(page.record().audioEditUseCustomSequence).toBe(false);
    expect(page.root.querySelector(".app-custom-card")).toBeNull();
  });
});
