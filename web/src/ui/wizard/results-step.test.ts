import { afterEach, describe, expect, it, vi } from "vitest";
import type { RunResult } from "../../api/types";
import { withToolWizardState } from "../../domain/app-state";
import { createInputEntry, type ToolInputEntry } from "../../domain/tool-input";
import { createToolWizardState, getToolWizardState } from "../../domain/wizard";
import { type ToolWizardState } from "../../domain/wizard-state";
import { getToolWizardConfig } from "../../domain/wizard-config";
import { pageSlots } from "../../page-slots";
import { startedPage, type StartedPage } from "../../testing/started-page";
import { formatCleanupSize } from "../../domain/format";
import { buildResultsPage, compressionRow, savedPercent, type ResultsPage } from "./results-step";

const result = (overrides: Partial<RunResult> = {}): RunResult => ({
  ok: true,
  cancelled: false,
  message: "",
  summary: "",
  output_path: "",
  output_count: 0,
  bytes_before: 0,
  bytes_after: 0,
  ...overrides,
});
const record = (toolId: string, run?: RunResult, entries: ToolInputEntry[] = []): ToolWizardState => ({
  ...createToolWizardState(getToolWizardConfig(toolId)),
  activeStep: "results",
  result: run,
  inputEntries: entries,
});
const pageOf = (toolId: string, run?: RunResult, entries?: ToolInputEntry[]) => buildResultsPage(toolId, record(toolId, run, entries));
const stat = (p: ResultsPage, label: string) => p.stats.find((item) => item.label === label)?.value;
const labels = (p: ResultsPage) => p.actions.map((action) => action.label);
const ready = (path: string, kind: "file" | "folder"): ToolInputEntry => ({ ...createInputEntry(path, kind, "ready"), discoveredPaths: [path] });

describe("result formats", () => {
  it("percent saved, megabytes and clean-up sizes", () => {
    expect(savedPercent(0, 10)).toBe(0);
    expect(savedPercent(200, 50)).toBe(75);
    expect(compressionRow("a.pdf", 1048576, 1572864)).toBe("a.pdf 1.0 MB > 1.5 MB · -50% smaller");
    const sizes: Array<[number, string]> = [[0, "0 B"], [-5, "0 B"], [1000, "1000 B"], [1536, "1.5 KB"], [10240, "10 KB"], [5 * 1024 ** 4, "5.0 TB"], [2048 * 1024 ** 4, "2048 TB"]];
    for (const [bytes, text] of sizes) {
      expect(formatCleanupSize(bytes)).toBe(text);
    }
  });
});

describe("the page chosen", () => {
  const cancelled = { ok: false, cancelled: true };
  const failed = { ok: false, message: "qpdf said no" };
  const cases: Array<{ name: string; toolId: string; run?: RunResult; kind: string; title: string; subtitle?: string; stats?: Record<string, string>; actions?: string[] }> = [
    { name: "no result", toolId: "pdf_compress", kind: "empty", title: "All done!", subtitle: "Results will appear here." },
    { name: "disk clean-up uses the general page", toolId: "cleanup_disk", run: result({ message: "x" }), kind: "failed", title: "Could not finish", actions: ["Start over", "Done"] },
    { name: "compression success, nothing saved from 0 bytes", toolId: "pdf_compress", run: result({ output_count: 2, file_names: ["a", "b"] }), kind: "success", title: "All done!", subtitle: "Your 2 PDF files have been compressed successfully.", stats: { Compressed: "2", Skipped: "—", "You saved": "0%" } },
    { name: "compression with a skip", toolId: "pdf_compress", run: result({ output_count: 1, bytes_before: 100, bytes_after: 40, skipped_file_names: ["c"] }), kind: "success", title: "All done!", subtitle: "Your 1 PDF file has been compressed successfully. Some files could not be compressed and were skipped.", stats: { Skipped: "1", "You saved": "60%" } },
    { name: "compression stopped at 2 of 5", toolId: "pdf_compress", run: result({ ...cancelled, output_count: 2, files_discovered: 5, pending_input_names: ["c", "d", "e"], bytes_before: 300000, bytes_after: 100000 }), kind: "stopped", title: "Process cancelled", subtitle: "You stopped the compression. 2 of 5 files were completed.", stats: { Completed: "2 files", "Not processed": "3 files", "Saved so far": "0.2 MB" } },
    { name: "compression stopped at 1 of 2", toolId: "pdf_compress", run: result({ ...cancelled, output_count: 1, files_discovered: 2, pending_input_names: ["b"] }), kind: "stopped", title: "Process cancelled", subtitle: "You stopped the compression. 1 of 2 files were completed.", stats: { Completed: "1 file", "Not processed": "1 file" } },
    { name: "compression of one file stopped before it", toolId: "pdf_compress", run: result({ ...cancelled, pending_input_names: ["a"] }), kind: "stopped", title: "Process cancelled", subtitle: "You stopped the compression before the file was processed." },
    { name: "compression failed", toolId: "pdf_compress", run: result(failed), kind: "failed", title: "Could not finish", subtitle: "Check the note below, adjust your files or save location, then try again.", actions: ["Compress more files", "Done"] },
    { name: "combine success", toolId: "pdf_merge", run: result({ output_count: 1, file_names: ["a", "b", "c"], output_path: "/o/m.pdf", bytes_after: 2097152 }), kind: "success", title: "All done!", subtitle: "Your 3 items are now one combined PDF.", stats: { "Items combined": "3", "New file size": "2.0 MB" }, actions: ["Combine more files", "Open combined PDF", "Done"] },
    { name: "combine stopped", toolId: "pdf_merge", run: result(cancelled), kind: "stopped", title: "Stopped", actions: ["Combine more files", "Done"] },
    { name: "combine failed", toolId: "pdf_merge", run: result(failed), kind: "failed", title: "Could not finish", actions: ["Try again", "Done"] },
    { name: "split into one file from several PDFs", toolId: "pdf_split", run: result({ output_count: 1, file_names: ["a", "b"] }), kind: "success", title: "All done!", subtitle: "Your PDF is now split into 1 separate file.", stats: { "Pages written": "1", "PDFs split": "2" } },
    { name: "split stopped", toolId: "pdf_split", run: result(cancelled), kind: "stopped", title: "Stopped", subtitle: "You stopped before the split finished. Any completed pages were saved." },
    { name: "lock/unlock with nothing to change", toolId: "pdf_password", run: result({ skipped_file_names: ["a", "b"] }), kind: "success", title: "All done!", subtitle: "No PDFs needed changes. Files that were already in the right state were skipped.", stats: { Updated: "—", Skipped: "2", "PDFs found": "2" } },
    { name: "lock/unlock stopped", toolId: "pdf_password", run: result(cancelled), kind: "stopped", title: "Stopped early", actions: ["Continue remaining files", "Lock or unlock more files", "Done"] },
    { name: "lock/unlock failed", toolId: "pdf_password", run: result(failed), kind: "failed", title: "Could not finish", subtitle: "Check the note below, adjust your password or save location, then try again." },
    { name: "audio converted", toolId: "audio_convert", run: result({ output_count: 3, files_discovered: 4, output_root: "/o" }), kind: "success", title: "All done!", subtitle: "3 audio files were converted successfully.", stats: { "Audio finished": "3", "Audio selected": "4" }, actions: ["Convert more audio", "Open folder", "Done"] },
    { name: "audio edit stopped", toolId: "audio_edit", run: result(cancelled), kind: "stopped", title: "Process cancelled", actions: ["Edit more audio", "Done"] },
    { name: "video converted, one", toolId: "video_convert", run: result({ output_count: 1 }), kind: "success", title: "All done!", subtitle: "Your video file was converted successfully.", actions: ["Convert more videos", "Done"] },
    { name: "video edit stopped with files left", toolId: "video_edit", run: result({ ...cancelled, pending_input_names: ["b"] }), kind: "stopped", title: "Process cancelled", actions: ["Continue remaining files", "Edit more videos", "Done"] },
    { name: "video edit stopped with nothing left", toolId: "video_edit", run: result(cancelled), kind: "stopped", title: "Process cancelled", actions: ["Edit more videos", "Done"] },
    { name: "combined video", toolId: "video_merge", run: result({ output_count: 1, output_root: "/v" }), kind: "success", title: "All done!", subtitle: "Your merged video has been saved successfully.", stats: { "Clips combined": "1" }, actions: ["Open folder", "Merge more videos", "Done"] },
    { name: "combined video failed", toolId: "video_merge", run: result(failed), kind: "failed", title: "Could not finish", subtitle: "Check the note below, adjust your clips or save location, then try again." },
    { name: "videos from audio", toolId: "video_from_audio", run: result({ output_count: 2 }), kind: "success", title: "All done!", subtitle: "Your new video files have been saved successfully.", stats: { "Videos finished": "2", "Audio selected": "2" } },
    { name: "videos from audio stopped", toolId: "video_from_audio", run: result(cancelled), kind: "stopped", title: "Creation stopped" },
    { name: "download of three skipped links", toolId: "media_download", run: result({ skipped_file_names: ["1", "2", "3"] }), kind: "success", title: "All done!", stats: { "Files saved": "—", Skipped: "3", "Links finished": "—" } },
    { name: "download stopped with links left", toolId: "media_download", run: result({ ...cancelled, pending_urls: ["u"], output_root: "/dl" }), kind: "stopped", title: "Download stopped", subtitle: "You stopped before the download finished.", actions: ["Open folder", "Done"] },
    { name: "download failed", toolId: "media_download", run: result(failed), kind: "failed", title: "Could not finish", actions: ["Download more media", "Done"] },
    { name: "duplicate clean-up", toolId: "duplicate_file_finder", run: result({ summary: "Removed 2", duplicate_finder: { duplicate_groups: [{ keeper: "/k", duplicates: ["/d1", "/d2"] }], bytes_reclaimable: 1536, report_path: "/r.csv" } }), kind: "success", title: "Duplicate scan complete", subtitle: "Removed 2", stats: { Groups: "1", Space: "1.5 KB" }, actions: ["Scan again", "Open report", "Done"] },
    { name: "duplicate clean-up stopped", toolId: "duplicate_file_finder", run: result({ ...cancelled, message: "Stopped at 3" }), kind: "stopped", title: "Duplicate scan stopped", subtitle: "Stopped at 3" },
    { name: "temporary files cleaned", toolId: "temp_files_cleaner", run: result({ output_count: 2, message: "Cleaned", temp_files_cleaner: { total_bytes: 10240 } }), kind: "success", title: "Cleanup complete", subtitle: "Cleaned", stats: { "Categories cleaned": "2", "Space reclaimed": "10 KB" } },
    { name: "temporary files failed", toolId: "temp_files_cleaner", run: result({ ok: false, summary: "Locked" }), kind: "failed", title: "Could not finish", subtitle: "Check the note below, adjust your selections, then try again." },
  ];
  for (const item of cases) {
    it(item.name, () => {
      const p = pageOf(item.toolId, item.run);
      expect(p.kind).toBe(item.kind);
      expect(p.title).toBe(item.title);
      if (item.subtitle !== undefined) {
        expect(p.subtitle).toBe(item.subtitle);
      }
      for (const [label, value] of Object.entries(item.stats ?? {})) {
        expect(stat(p, label)).toBe(value);
      }
      if (item.actions) {
        expect(labels(p)).toEqual(item.actions);
      }
    });
  }

  it("the duplicate finder's error card falls back to the summary", () => {
    expect(pageOf("temp_files_cleaner", result({ ok: false, summary: "Locked" })).error).toBe("Locked");
    expect(pageOf("pdf_compress", result({ ok: false, summary: "Locked", message: "Broke" })).error).toBe("Broke");
  });

  it("compression opens the chosen folder, else the output's, else the inputs'", () => {
    const inputs = [ready("/in/a.pdf", "file")];
    const path = (run: RunResult, entries = inputs) => pageOf("pdf_compress", run, entries).actions.find((action) => action.action === "open-output")?.path;
    expect(path(result({ output_count: 1, output_root: "/chosen" }))).toBe("/chosen");
    expect(path(result({ output_count: 1, output_path: "/out/a-compressed.pdf" }))).toBe("/out");
    expect(path(result({ output_count: 1 }))).toBe("/in");
    expect(path(result({ output_count: 1 }), [ready("/docs", "folder"), ...inputs])).toBe("/docs");
    expect(path(result({ output_count: 1 }), [ready("a.pdf", "file")])).toBeUndefined();
  });

  it("lists compression rows, with a grown file as a negative saving", () => {
    const p = pageOf("pdf_compress", result({ output_count: 2, file_names: ["a.pdf", "b.pdf"], file_bytes_before: [1048576, 1048576], file_bytes_after: [524288] }));
    expect(p.lists[0]).toEqual({ heading: "Processed files", rows: ["a.pdf 1.0 MB > 0.5 MB · 50% smaller", "b.pdf 1.0 MB > 0.0 MB · 100% smaller"] });
    const stopped = pageOf("pdf_compress", result({ ok: false, cancelled: true, output_count: 1, files_discovered: 2, file_names: ["a.pdf"], file_bytes_before: [100], file_bytes_after: [150] }));
    expect(stopped.lists[0].heading).toBe("Completed files (1)");
    expect(stopped.lists[0].rows[0]).toContain("-50% smaller");
  });

  it("says on a file's row what it kept at the cost of size", () => {
    const p = pageOf("pdf_compress", result({ output_count: 2, file_names: ["form.pdf", "b.pdf"], file_bytes_before: [100, 100], file_bytes_after: [90, 50], file_notes: ["Compressed less to keep its form fields.", ""] }));
    expect(p.lists[0].rows).toEqual(["form.pdf 0.0 MB > 0.0 MB · 10% smaller — Compressed less to keep its form fields.", "b.pdf 0.0 MB > 0.0 MB · 50% smaller"]);
  });

  it("a compression where every file failed lists each with its reason", () => {
    const p = pageOf("pdf_compress", result({ ok: false, message: "None of the selected PDFs could be compressed. Check your files and try again.", skipped_file_names: ["locked.pdf"], skipped_file_reasons: ["This PDF is locked with a password. Unlock it first."] }));
    expect(p.kind).toBe("failed");
    expect(p.error).toBe("None of the selected PDFs could be compressed. Check your files and try again.");
    expect(p.lists).toEqual([{ heading: "Skipped", rows: ["locked.pdf — This PDF is locked with a password. Unlock it first."] }]);
  });
});

describe("skipped files", () => {
  const skipped = {
    skipped_file_names: ["notes.pdf", "scan.pdf", "old.pdf"],
    skipped_file_reasons: ["This file is not a PDF.", "This PDF could not be read. It may be damaged.", ""],
  };
  it.each([
    ["pdf_compress", { output_count: 1, ...skipped }],
    ["pdf_merge", { output_count: 1, ...skipped }],
    ["pdf_password", { output_count: 1, ...skipped }],
    ["media_download", { output_count: 1, ...skipped }],
  ])("%s lists each skipped file with its reason where there is one", (toolId, run) => {
    const list = pageOf(toolId, result(run)).lists.find((entry) => entry.heading === "Skipped");
    expect(list?.rows).toEqual(["notes.pdf — This file is not a PDF.", "scan.pdf — This PDF could not be read. It may be damaged.", "old.pdf"]);
  });

  it.each(["audio_convert", "video_convert", "video_edit", "pdf_compress", "cleanup_disk"])("a failed %s job lists each file that failed with its reason", (toolId) => {
    const p = pageOf(toolId, result({ ok: false, message: "None could be done.", ...skipped }));
    expect(p.kind).toBe("failed");
    const list = p.lists.find((entry) => entry.heading === "Skipped");
    expect(list?.rows[0]).toBe("notes.pdf — This file is not a PDF.");
  });

  it("names alone when the core gave no reasons", () => {
    const list = pageOf("pdf_password", result({ skipped_file_names: ["a.pdf"] })).lists.find((entry) => entry.heading === "Skipped");
    expect(list?.rows).toEqual(["a.pdf"]);
  });
});

describe("the results page on screen", () => {
  let page: StartedPage;
  const name = "/tmp/a&b <i>.pdf";

  async function showing(toolId: string, run: RunResult) {
    page = await startedPage({ slots: pageSlots });
    page.controller.update((state) => withToolWizardState(state, toolId, record(toolId, run)));
    page.controller.openTool(toolId);
  }
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const button = (action: string) => page.root.querySelector<HTMLElement>(`[data-action="${action}"]`);

  afterEach(() => {
    page?.controller.dispose();
    document.body.innerHTML = "";
    vi.restoreAllMocks();
  });

  it("shows a markup-like name as text once, copies the error raw and opens the raw path", async () => {
    await showing("pdf_merge", result({ ok: false, message: `Cannot read ${name}` }));
    expect(page.root.querySelector("[data-results-page]")?.getAttribute("data-results-page")).toBe("failed");
    expect(page.root.querySelector("[data-results-error]")?.textContent).toBe(`Cannot read ${name}`);
    expect(page.root.innerHTML).not.toContain("&amp;amp;");
    expect(page.root.querySelector("i")).toBeNull();
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    button("copy-error")?.click();
    await settle();
    expect(writeText).toHaveBeenCalledWith(`Cannot read ${name}`);
    page.controller.dispose();

    await showing("pdf_merge", result({ output_count: 1, file_names: [name], output_path: name }));
    expect(page.root.querySelector(".app-results-line")?.textContent).toBe(name);
    button("open-output")?.click();
    await settle();
    expect(page.fake.calls.find((call) => call.name === "opener.open_path")?.args).toEqual({ path: name });
  });

  it("a refused copy is only logged; a refused open says why", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await showing("pdf_compress", result({ ok: false, message: "Broke", output_count: 1 }));
    Object.defineProperty(navigator, "clipboard", { value: { writeText: () => Promise.reject(new Error("denied")) }, configurable: true });
    button("copy-error")?.click();
    await settle();
    page.controller.dispose();
    await showing("pdf_compress", result({ output_count: 1, output_root: "/elsewhere" }));
    page.fake.fail("opener.open_path", "Cannot open '/elsewhere': No such file or directory.");
    button("open-output")?.click();
    await settle();
    const told = page.fake.calls.find((call) => call.name === "dialog.message");
    expect(told?.args).toMatchObject({ message: "Cannot open '/elsewhere': No such file or directory.", title: "Open folder", kind: "error" });
    expect(page.root.querySelector("[data-results-page]")?.getAttribute("data-results-page")).toBe("success");
  });

  it("Start over resets the wizard; Done shows the dashboard and clears the job", async () => {
    await showing("pdf_compress", result({ output_count: 1 }));
    button("wizard-next")?.click();
    await settle();
    expect(page.controller.state.activeToolId).toBe("dashboard");
    expect(page.fake.names()).toContain("clear_job");
    expect(getToolWizardState(page.controller.state, "pdf_compress").activeStep).toBe("results");
    page.controller.openTool("pdf_compress");
    button("results-start-over")?.click();
    await settle();
    const fresh = getToolWizardState(page.controller.state, "pdf_compress");
    expect(fresh.activeStep).toBe("input");
    expect(fresh.result).toBeUndefined();
  });
});
