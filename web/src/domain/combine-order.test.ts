import { describe, expect, it } from "vitest";
import {
  dropMergeRow,
  mergeDestinationBullets,
  mergeOutputPath,
  mergeStartCheck,
  mergeToolbarEnabled,
  moveMergeSelection,
  parseMergeDestination,
  prepareMergeDestination,
  prepareMergeJob,
  removeMergeSelection,
  serializeMergeDestination,
  syncMergeOrder,
  toggleMergeSelection,
  type MergeMove,
  type CombineState,
} from "./combine-order";
import { pdfCombineProfile } from "../tools/pdf-merge/rules-wizard";
import { createInputEntry, type ToolInputEntry } from "./tool-input";
import { type TestRecord, toolRecord } from "../testing/tool-records";

const profile = pdfCombineProfile;
const record = (overrides: Partial<TestRecord> = {}): TestRecord => ({
  ...toolRecord("pdf_merge"),
  ...overrides,
});
const entry = (...paths: string[]): ToolInputEntry => ({
  ...createInputEntry(paths.length === 1 ? paths[0] : "/folder", paths.length === 1 ? "file" : "folder", "ready"),
  discoveredPaths: paths,
});
const ordered = (paths: string[], selection: number[] = []) => record({ mergeOrderPaths: paths, mergeOrderSelection: selection });
const abcde = ["a", "b", "c", "d", "e"];

describe("combine order moves and drags", () => {
  const moves: Array<{ name: string; selection: number[]; move: MergeMove; order: string[]; selected: number[] }> = [
    { name: "a and c down: one block after b", selection: [0, 2], move: "down", order: ["b", "a", "c", "d", "e"], selected: [1, 2] },
    { name: "b and d up", selection: [1, 3], move: "up", order: ["b", "d", "a", "c", "e"], selected: [0, 1] },
    { name: "c and e to top, let go there", selection: [2, 4], move: "top", order: ["c", "e", "a", "b", "d"], selected: [] },
    { name: "a and c to bottom, let go there", selection: [0, 2], move: "bottom", order: ["b", "d", "e", "a", "c"], selected: [] },
    { name: "last row down is refused", selection: [4], move: "down", order: abcde, selected: [4] },
    { name: "first row up is refused", selection: [0], move: "up", order: abcde, selected: [0] },
  ];
  for (const item of moves) {
    it(item.name, () => {
      const moved = moveMergeSelection(ordered(abcde, item.selection), item.move);
      expect(moved.mergeOrderPaths).toEqual(item.order);
      expect(moved.mergeOrderSelection).toEqual(item.selected);
    });
  }

  it("enables the toolbar by the first and last selected row", () => {
    const none = { up: false, down: false, top: false, bottom: false, remove: false, clear: false };
    expect(mergeToolbarEnabled(ordered(abcde))).toEqual(none);
    expect(mergeToolbarEnabled(ordered([], [0]))).toEqual(none);
    expect(mergeToolbarEnabled(ordered(abcde, [0]))).toEqual({ up: false, down: true, top: false, bottom: true, remove: true, clear: true });
    expect(mergeToolbarEnabled(ordered(abcde, [1, 4]))).toEqual({ up: true, down: false, top: true, bottom: false, remove: true, clear: true });
  });

  it("keeps the selection ascending whatever order rows are clicked in", () => {
    let current: CombineState = ordered(abcde);
    for (const index of [3, 0, 2, 9, -1]) {
      current = toggleMergeSelection(current, index);
    }
    expect(current.mergeOrderSelection).toEqual([0, 2, 3]);
    expect(toggleMergeSelection(current, 2).mergeOrderSelection).toEqual([0, 3]);
  });

  const drags: Array<{ name: string; selection: number[]; from: number; to: number; order: string[]; selected: number[] }> = [
    { name: "an unselected row moves alone and becomes the selection", selection: [0, 1], from: 3, to: 0, order: ["d", "a", "b", "c", "e"], selected: [0] },
    { name: "a selected row takes the whole selection along", selection: [0, 2], from: 2, to: 4, order: ["b", "d", "a", "c", "e"], selected: [2, 3] },
    { name: "a row dropped further down lands on the target's place", selection: [], from: 0, to: 3, order: ["b", "c", "a", "d", "e"], selected: [2] },
    { name: "a target past the end is clamped", selection: [], from: 1, to: 99, order: ["a", "c", "d", "b", "e"], selected: [3] },
    { name: "a row dropped on itself changes nothing", selection: [1], from: 2, to: 2, order: abcde, selected: [1] },
  ];
  for (const item of drags) {
    it(item.name, () => {
      const dropped = dropMergeRow(ordered(abcde, item.selection), item.from, item.to);
      expect(dropped.mergeOrderPaths).toEqual(item.order);
      expect(dropped.mergeOrderSelection).toEqual(item.selected);
    });
  }
});

describe("combine order synchronisation and removal", () => {
  it("keeps the user's order for files still present and appends new files in input order", () => {
    const entries = [entry("/a.pdf"), entry("/b.pdf"), entry("/c.pdf")];
    const synced = syncMergeOrder(record({ inputEntries: entries, mergeOrderPaths: ["/c.pdf", "/gone.pdf", "/a.pdf"] }), profile);
    expect(synced.mergeOrderPaths).toEqual(["/c.pdf", "/a.pdf", "/b.pdf"]);
  });

  it("leaves a removed file out of the input list, later syncs, the request and the checks, until an entry added later brings it", () => {
    const first = syncMergeOrder(record({ inputEntries: [entry("/a.pdf", "/b.pdf", "/c.pdf"), entry("/x.pdf")] }), profile);
    const removed = removeMergeSelection({ ...first, mergeOrderSelection: [0, 1, 3] }, profile);
    expect(removed.mergeOrderPaths).toEqual(["/c.pdf"]);
    expect(removed.mergeOrderSelection).toEqual([]);
    // The folder keeps its other file; the lone file's entry goes.
    expect(removed.inputEntries.map((item) => item.discoveredPaths)).toEqual([["/c.pdf"]]);
    const again = syncMergeOrder({ ...removed, inputEntries: [...removed.inputEntries, entry("/d.pdf")] }, profile);
    expect(again.mergeOrderPaths).toEqual(["/c.pdf", "/d.pdf"]);
    // With the order emptied, the fallbacks still skip what was removed.
    const emptied = removeMergeSelection({ ...again, mergeOrderSelection: [0, 1] }, profile);
    expect(mergeStartCheck({ ...emptied, mergeOutputDirectory: "/o" }, profile)).toEqual({ ok: false, hint: "Add at least two files to combine." });
    // A folder added later that holds a removed file brings that file back.
    const back = syncMergeOrder({ ...emptied, inputEntries: [...emptied.inputEntries, entry("/a.pdf", "/e.pdf")] }, profile);
    expect(back.mergeOrderPaths).toEqual(["/a.pdf", "/e.pdf"]);
    // The lone file picked again comes back.
    const picked = syncMergeOrder({ ...back, inputEntries: [...back.inputEntries, entry("/x.pdf")] }, profile);
    expect(picked.mergeOrderPaths).toEqual(["/a.pdf", "/e.pdf", "/x.pdf"]);
  });

  it("counts an entry as new once its scan is ready, not while it scans", () => {
    const start = removeMergeSelection({ ...syncMergeOrder(record({ inputEntries: [entry("/a.pdf"), entry("/b.pdf")] }), profile), mergeOrderSelection: [0] }, profile);
    const scanning = { ...createInputEntry("/again.pdf", "file", "scanning") };
    const whileScanning = syncMergeOrder({ ...start, inputEntries: [...start.inputEntries, scanning] }, profile);
    const done = syncMergeOrder(
      { ...whileScanning, inputEntries: whileScanning.inputEntries.map((item) => (item.id === scanning.id ? { ...item, status: "ready" as const, discoveredPaths: ["/a.pdf"] } : item)) },
      profile,
    );
    expect(done.mergeOrderPaths).toEqual(["/b.pdf", "/a.pdf"]);
  });

  it("runs the tool's hook after every synchronisation", () => {
    const counted = { ...profile, afterSync: (item: TestRecord) => ({ ...item, mergeGapTransitions: item.mergeOrderPaths.slice(1).map(() => "fade") }) };
    const synced = syncMergeOrder(record({ inputEntries: [entry("/a.mp4", "/b.mp4", "/c.mp4")] }), counted) as TestRecord;
    expect(synced.mergeGapTransitions).toEqual(["fade", "fade"]);
    expect((removeMergeSelection({ ...synced, mergeOrderSelection: [1] }, counted) as TestRecord).mergeGapTransitions).toEqual(["fade"]);
  });
});

describe("combine output file", () => {
  const paths: Array<{ name: string; folder: string; file: string; path: string }> = [
    { name: "a name ending in .PDF is kept", folder: "/home/u/Out", file: "Report.PDF", path: "/home/u/Out/Report.PDF" },
    { name: "a blank name becomes merged", folder: "/out", file: "  ", path: "/out/merged.pdf" },
    { name: "trailing separators are stripped", folder: "/out//\\", file: " notes ", path: "/out/notes.pdf" },
    { name: "no folder leaves the name alone", folder: "", file: "joined", path: "joined.pdf" },
    { name: "the root folder", folder: "/", file: "x.pdf", path: "/x.pdf" },
  ];
  for (const item of paths) {
    it(item.name, () => {
      expect(mergeOutputPath(item.folder, item.file, ".pdf")).toBe(item.path);
    });
  }

  const context = (values: Record<string, string> = {}, defaultSaveFolder?: string) => ({ defaultSaveFolder, preferenceValues: values });

  it("takes name and folder from what was typed, then the remembered ones, then the default save folder", () => {
    const remembered = { destination_pdf_merge: "filename=Annual;folder=/kept;unique=cvnl" };
    const fresh = prepareMergeDestination(record(), context(remembered, "/home/u/Desktop"), profile);
    expect([fresh.mergeOutputFilename, fresh.mergeOutputDirectory, fresh.outputFile]).toEqual(["Annual", "/kept", "/kept/Annual.pdf"]);
    const typedBack = prepareMergeDestination(record({ mergeOutputFilename: "merged", mergeOutputFilenameChosen: true }), context(remembered), profile);
    expect(typedBack.mergeOutputFilename).toBe("merged");
    const noFolder = prepareMergeDestination(record({ outputFile: "/before.pdf" }), context(), profile);
    expect([noFolder.mergeOutputDirectory, noFolder.outputFile]).toEqual(["", "/before.pdf"]);
    const byDefault = prepareMergeDestination(record(), context({}, "/home/u/Downloads"), profile);
    expect(byDefault.outputFile).toBe("/home/u/Downloads/merged.pdf");
  });

  it("names the folder: the Desktop as such, any other by its path, and no folder as an issue", () => {
    const bullets = (folder: string, defaultFolder?: string) =>
      mergeDestinationBullets(record({ mergeOutputFilename: "Report.PDF", mergeOutputDirectory: folder, mergeDefaultSaveFolder: defaultFolder }), profile);
    expect(bullets("", "/home/u/Desktop")).toEqual([
      { text: "Use the file name 'Report.PDF'", tone: "ok" },
      { text: "Saved on your Desktop", tone: "ok" },
      { text: 'Get a unique name with "cvnl" and a timestamp if a file with that name already exists.', tone: "ok" },
    ]);
    expect(bullets("/home/u/Desktop/", "/home/u/Desktop")[1].text).toBe("Saved on your Desktop");
    expect(bullets("", "/home/u/Downloads")[1].text).toBe("Saved in '/home/u/Downloads'");
    expect(bullets("", "/home/u/.local/share/Corvanthel/outputs")[1].text).toBe("Saved in '/home/u/.local/share/Corvanthel/outputs'");
    expect(bullets("/srv/out", "/home/u/Downloads")[1]).toEqual({ text: "Saved in '/srv/out'", tone: "ok" });
    expect(bullets("", undefined)[1]).toEqual({ text: "No folder selected yet", tone: "issue" });
  });

  it("runs the start checks in order on the prepared record", () => {
    const two = [entry("/a.pdf"), entry("/b.pdf")];
    const check = (overrides: Partial<TestRecord>) => mergeStartCheck(prepareMergeJob(record(overrides), undefined, profile), profile);
    expect(check({ inputEntries: [entry("/a.pdf")], mergeOutputDirectory: "/o" }).hint).toBe("Add at least two files to combine.");
    expect(check({ inputEntries: two }).hint).toBe("Choose where the combined PDF should be saved.");
    expect(check({ inputEntries: two, outputFile: "merged.pdf" }).hint).toBe("Choose a folder for the combined PDF.");
    expect(check({ inputEntries: two, outputFile: "/abs/merged.pdf" })).toEqual({ ok: true });
    expect(check({ inputEntries: two, mergeOutputDirectory: "/o" })).toEqual({ ok: true });
  });
});

describe("remembered combine destination", () => {
  it("round-trips folders holding ';', '=' and '%'", () => {
    for (const folder of ["/home/u/a;b=c%d", "/x/100%25 real", "/=;;="]) {
      const text = serializeMergeDestination(" Report ", ` ${folder} `);
      expect(parseMergeDestination(text)).toEqual({ fileName: "Report", folder, uniqueSubstring: "cvnl" });
    }
  });

  it("reads an older text as before: parts trimmed, unknown keys and blanks skipped, defaults for empty values", () => {
    expect(parseMergeDestination(" filename = ;; folder=D:/Out ; other=1;unique=")).toEqual({ fileName: "merged", folder: "D:/Out", uniqueSubstring: "cvnl" });
    expect(serializeMergeDestination("", "")).toBe("filename=merged;folder=;unique=cvnl");
  });
});
