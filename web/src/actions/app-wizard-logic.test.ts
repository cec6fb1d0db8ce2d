import { afterEach, describe, expect, it, vi } from "vitest";
import type { JobSnapshot, RunResult, StartJobRequest } from "../api/types";
import { withToolWizardState } from "../domain/app-state";
import {
  buildResumeStartJobRequest,
  buildStartJobRequest,
  buildStartJobRequestWithCookies,
  destinationNext,
  localFailureResult,
  nextWizardFromJob,
  resumeRecord,
  resumeToolJob,
  startToolJob,
} from "./app-wizard-logic";
import { mergeCompressRunResult } from "../tools/pdf-compress/rules";
import { getToolWizardState } from "../domain/wizard";
import { createInputEntry, type ToolInputEntry } from "../domain/tool-input";
import { pageSlots } from "../page-slots";
import { startedPage, type StartedPage } from "../testing/started-page";
import { type TestRecord, toolRecord } from "../testing/tool-records";
import type { WizardJob } from "../domain/wizard-state";

const job = (fields: Partial<WizardJob>): WizardJob => ({ message: "", progress: 0, cancelling: false, ...fields });
const record = (toolId: string, overrides: Partial<TestRecord> = {}): TestRecord => ({
  ...toolRecord(toolId),
  preset: "",
  ...overrides,
});

const files = (...paths: string[]): ToolInputEntry[] =>
  paths.map((path) => ({ ...createInputEntry(path, "file", "ready"), discoveredPaths: [path] }));
const folder = (path: string, status: "ready" | "scanning" = "ready"): ToolInputEntry => ({
  ...createInputEntry(path, "folder", status),
  discoveredPaths: [`${path}/x`],
});

const frame = (mode: string, suffix = "-compressed", newFolder = "compressed") => ({
  destination_mode: mode,
  destination_suffix: suffix,
  new_folder_name: newFolder,
  conflict_mode: "add_timestamp",
  unique_substring: "cvnl",
});

const base = (toolId: string, inputs: string[] = []) => ({ tool_id: toolId, inputs, urls: [], dry_run: false });

function result(overrides: Partial<RunResult> = {}): RunResult {
  return { ok: true, cancelled: false, message: "Done", summary: "Done", output_path: "", output_count: 0, bytes_before: 0, bytes_after: 0, ...overrides };
}

const requestCases: Array<{ name: string; toolId: string; record: Partial<TestRecord>; request: StartJobRequest }> = [
  {
    name: "compression into a chosen folder; links of a file tool are not sent",
    toolId: "pdf_compress",
    record: {
      inputEntries: [...files("/a.pdf", "/b.pdf"), folder("/busy", "scanning")],
      preset: "low",
      urls: ["https://x"],
      destination: { mode: "output_directory", suffix: "-compressed", outputDirectory: "/out", newFolderName: "compressed" },
    },
    request: { ...base("pdf_compress", ["/a.pdf", "/b.pdf"]), preset: "low", output_dir: "/out", options: frame("output_directory") },
  },
  {
    name: "compression beside the inputs: no folder, no preset, and a stray password is not sent",
    toolId: "pdf_compress",
    record: { inputEntries: files("/a.pdf"), password: "pw" },
    request: { ...base("pdf_compress", ["/a.pdf"]), options: frame("in_place_suffix") },
  },
  {
    name: "combined PDF from the order into folder and name",
    toolId: "pdf_merge",
    record: { inputEntries: files("/a.pdf", "/b.pdf"), mergeOrderPaths: ["/b.pdf", "/a.pdf"], mergeOutputDirectory: "/o/", mergeOutputFilename: "joined" },
    request: { ...base("pdf_merge", ["/b.pdf", "/a.pdf"]), output: "/o/joined.pdf", options: { unique_substring: "cvnl" } },
  },
  {
    name: "combined video to the chosen file, without an order the entries",
    toolId: "video_merge",
    record: { inputEntries: files("/a.mp4", "/b.mp4"), mergeOutputDirectory: "", outputFile: "/v/all.mp4" },
    request: {
      ...base("video_merge", ["/a.mp4", "/b.mp4"]),
      output: "/v/all.mp4",
      options: { unique_substring: "cvnl", gap_transitions: "none", gap_durations: "1", prefer_stream_copy: "true" },
    },
  },
  {
    name: "split keys added to the frame; pages per chunk at least 2",
    toolId: "pdf_split",
    record: {
      inputEntries: files("/a.pdf"),
      destination: { mode: "new_folder", suffix: "-split", outputDirectory: "", newFolderName: "split" },
      splitMode: "chunks",
      splitPagesSpec: "1-3",
      splitPagesPerChunk: 1,
      splitExtractImages: true,
    },
    request: {
      ...base("pdf_split", ["/a.pdf"]),
      options: {
        ...frame("new_folder", "-split", "split"),
        split_mode: "chunks",
        specific_pages: "1-3",
        pages_per_chunk: "2",
        extract_images: "true",
        image_name_mode: "original_filename_suffix",
      },
    },
  },
  {
    name: "unlock sends an empty password and, with a blank marker, its own",
    toolId: "pdf_password",
    record: { inputEntries: files("/a.pdf"), passwordMode: "unlock", passwordDestination: { mode: "in_place", outputDirectory: "", uniqueSubstring: " " } },
    request: {
      ...base("pdf_password", ["/a.pdf"]),
      password: "",
      options: { mode: "unlock", destination_mode: "in_place", conflict_mode: "add_timestamp", unique_substring: "unlocked" },
    },
  },
  {
    name: "links into the default save folder from a resume index",
    toolId: "media_download",
    record: { urls: ["https://a", "https://b"], preset: "best", mediaDefaultSaveFolder: "/dl", resumeUrlIndex: 1, safeFilenames: true, mediaUniqueSubstring: " " },
    request: {
      ...base("media_download"),
      urls: ["https://a", "https://b"],
      preset: "best",
      output_dir: "/dl",
      options: { safe_filenames: "true", convert_for_compatibility: "false", unique_substring: "cvnl", start_url_index: "1" },
    },
  },
  {
    name: "links without any folder leave output_dir out",
    toolId: "media_download",
    record: { urls: ["https://a"], mediaOutputDirectory: " ", mediaUniqueSubstring: "mark" },
    request: {
      ...base("media_download"),
      urls: ["https://a"],
      options: { safe_filenames: "false", convert_for_compatibility: "false", unique_substring: "mark" },
    },
  },
  {
    name: "video from audio: ordered visuals and the folder of the frame",
    toolId: "video_from_audio",
    record: {
      inputEntries: files("/s.mp3"),
      visualEntries: files("/1.png", "/2.png"),
      visualOrderPaths: ["/2.png", "/1.png"],
      destination: { mode: "output_directory", suffix: "-from-audio", outputDirectory: "/v", newFolderName: "videos" },
    },
    request: {
      ...base("video_from_audio", ["/s.mp3"]),
      visual_inputs: ["/2.png", "/1.png"],
      output_dir: "/v",
      options: {
        ...frame("output_directory", "-from-audio", "videos"),
        unique_substring: "from-audio",
        image_duration_seconds: "20",
        transition: "none",
        transition_duration_seconds: "0.5",
      },
    },
  },
  {
    name: "video conversion to 720p at 30 frames",
    toolId: "video_convert",
    record: { inputEntries: files("/a.mov"), videoConvertOutputFormat: "webm", videoConvertResolution: "720p", videoConvertFps: "30" },
    request: {
      ...base("video_convert", ["/a.mov"]),
      options: { ...frame("in_place_suffix", "-converted", "converted"), output_format: "webm", scale: "1280:-2", fps: "30" },
    },
  },
  {
    name: "video conversion at the original size and rate",
    toolId: "video_convert",
    record: { inputEntries: files("/a.mov") },
    request: {
      ...base("video_convert", ["/a.mov"]),
      options: { ...frame("in_place_suffix", "-converted", "converted"), output_format: "mp4", scale: "", fps: "" },
    },
  },
  {
    name: "audio edit operations as a JSON list",
    toolId: "audio_edit",
    record: { inputEntries: files("/a.wav"), audioEditOperations: [{ kind: "trim", trim_duration: "5.00", trim_start: "1.00" }] },
    request: {
      ...base("audio_edit", ["/a.wav"]),
      options: { ...frame("in_place_suffix", "-edited", "edited"), operations: '[{"kind":"trim","trim_start":"1.00","trim_duration":"5.00"}]' },
    },
  },
  {
    name: "duplicate scan of the folders only",
    toolId: "duplicate_file_finder",
    record: { inputEntries: [folder("/home"), ...files("/one.txt")] },
    request: { ...base("duplicate_file_finder", ["/home"]), options: { compare_method: "content_hash", file_scope: "all", action: "scan" } },
  },
  {
    name: "duplicate clean-up with its action and plan",
    toolId: "duplicate_file_finder",
    record: { inputEntries: [folder("/home")], duplicateJobPhase: "cleanup", duplicateAction: "move", duplicateMoveFolder: "/keep" },
    request: {
      ...base("duplicate_file_finder", ["/home"]),
      options: { compare_method: "content_hash", action: "move", move_folder: "/keep", apply_plan_json: "[]" },
    },
  },
  {
    name: "temporary files scan, deep: the five categories in catalogue order",
    toolId: "temp_files_cleaner",
    record: { tempScanPreset: "deep", tempCleanupSelection: ["user_temp"] },
    request: {
      ...base("temp_files_cleaner"),
      options: { action: "scan", scan_preset: "deep", category_ids: "user_temp,system_temp,browser_cache,app_caches,app_update_cache" },
    },
  },
  {
    name: "temporary files clean-up without a scan: the preset's categories and an empty plan",
    toolId: "temp_files_cleaner",
    record: { tempJobPhase: "cleanup", tempCleanupSelection: ["cache", "logs"] },
    request: {
      ...base("temp_files_cleaner"),
      options: { action: "cleanup", scan_preset: "normal", category_ids: "user_temp,browser_cache,app_caches", apply_plan_json: "[]" },
    },
  },
  {
    name: "disk scan, deep, with its added folders",
    toolId: "cleanup_disk",
    record: { cleanupScanPreset: "deep", cleanupExtraRoots: ["/mnt/a", "/mnt/b"] },
    request: { ...base("cleanup_disk"), options: { action: "scan", scan_preset: "deep", extra_roots: "/mnt/a,/mnt/b" } },
  },
  {
    name: "disk scan, fast: the folders added for a deep scan are not walked",
    toolId: "cleanup_disk",
    record: { cleanupScanPreset: "fast", cleanupExtraRoots: ["/mnt/a"] },
    request: { ...base("cleanup_disk"), options: { action: "scan", scan_preset: "fast", extra_roots: "" } },
  },
];

describe("job requests", () => {
  for (const item of requestCases) {
    it(item.name, () => {
      expect(buildStartJobRequest(item.toolId, record(item.toolId, item.record))).toEqual(item.request);
    });
  }

  it("sends the browser choice with a download only", () => {
    const links = record("media_download", { urls: ["https://a"] });
    expect(buildStartJobRequestWithCookies("media_download", links, "  firefox ").options?.cookies_browser).toBe("firefox");
    expect(buildStartJobRequestWithCookies("media_download", links, " ").options?.cookies_browser).toBe("auto");
    const compress = record("pdf_compress", { inputEntries: files("/a.pdf") });
    expect(buildStartJobRequestWithCookies("pdf_compress", compress, "firefox")).toEqual(buildStartJobRequest("pdf_compress", compress));
  });
});

describe("resume requests", () => {
  const stopped = (toolId: string, overrides: Partial<RunResult>, more: Partial<TestRecord> = {}) =>
    record(toolId, { inputEntries: files("/a", "/b", "/c"), result: result({ ok: false, cancelled: true, ...overrides }), ...more });

  const cases: Array<{ name: string; toolId: string; record: TestRecord; inputs?: string[]; urls?: string[]; index?: string }> = [
    { name: "compression: the pending files", toolId: "pdf_compress", record: stopped("pdf_compress", { pending_input_paths: ["/b", "/c"] }), inputs: ["/b", "/c"] },
    {
      name: "the record's pending list wins over the result's",
      toolId: "video_edit",
      record: stopped("video_edit", { pending_input_paths: ["/b", "/c"] }, { pendingInputPaths: ["/c"] }),
      inputs: ["/c"],
    },
    { name: "links: the pending links and no index", toolId: "media_download", record: stopped("media_download", { pending_urls: ["https://c"], resume_url_index: 2 }, { urls: ["https://a"] }), urls: ["https://c"] },
    { name: "links: the old links from the index", toolId: "media_download", record: stopped("media_download", { resume_url_index: 2 }, { urls: ["https://a", "https://b", "https://c"] }), urls: ["https://a", "https://b", "https://c"], index: "2" },
  ];
  for (const item of cases) {
    it(item.name, () => {
      const request = buildResumeStartJobRequest(item.toolId, item.record);
      if (item.inputs) {
        expect(request?.inputs).toEqual(item.inputs);
      }
      if (item.urls) {
        expect(request?.urls).toEqual(item.urls);
      }
      expect(request?.options?.start_url_index).toBe(item.index);
    });
  }

  it("has nothing to resume without pending work, even when the empty list is the record's", () => {
    expect(buildResumeStartJobRequest("pdf_compress", stopped("pdf_compress", {}))).toBeUndefined();
    expect(buildResumeStartJobRequest("pdf_compress", stopped("pdf_compress", { pending_input_paths: ["/b"] }, { pendingInputPaths: [] }))).toBeUndefined();
    expect(buildResumeStartJobRequest("pdf_split", stopped("pdf_split", { pending_input_paths: ["/b"] }))).toBeUndefined();
  });

  it("merges a resumed compression over all files", () => {
    const prior = record("pdf_compress", { compressPriorFileNames: ["a.pdf", "b.pdf"], compressPriorBytesBefore: [100, 200], compressPriorBytesAfter: [50, 100] });
    const merged = mergeCompressRunResult(prior, result({ file_names: ["c.pdf"], file_bytes_before: [300], file_bytes_after: [150], bytes_before: 300, bytes_after: 150, output_count: 1 }));
    expect(merged).toMatchObject({ file_names: ["a.pdf", "b.pdf", "c.pdf"], file_bytes_before: [100, 200, 300], bytes_before: 600, bytes_after: 300, output_count: 3 });
  });

  it("keeps each file's note in line with its name over a resume", () => {
    const prior = record("pdf_compress", { compressPriorFileNames: ["a.pdf", "b.pdf"], compressPriorFileNotes: ["", "Kept b"] });
    expect(mergeCompressRunResult(prior, result({ file_names: ["c.pdf"] })).file_notes).toEqual(["", "Kept b", ""]);
    const plain = record("pdf_compress", { compressPriorFileNames: ["a.pdf"] });
    expect(mergeCompressRunResult(plain, result({ file_names: ["c.pdf"], file_notes: ["Kept c"] })).file_notes).toEqual(["", "Kept c"]);
    expect(mergeCompressRunResult(plain, result({ file_names: ["c.pdf"] })).file_notes).toEqual([]);
  });

  it("keeps every finished file over a chain of stops and resumes", () => {
    const run = (names: string[], pending: string[], discovered: number): RunResult =>
      result({
        ok: pending.length === 0,
        cancelled: pending.length > 0,
        file_names: names,
        file_bytes_before: names.map(() => 100),
        file_bytes_after: names.map(() => 40),
        bytes_before: names.length * 100,
        bytes_after: names.length * 40,
        output_count: names.length,
        files_discovered: discovered,
        pending_input_paths: pending.map((name) => `/in/${name}`),
        pending_input_names: pending,
      });
    const end = (from: TestRecord, done: RunResult) =>
      nextWizardFromJob(from, { tool_id: "pdf_compress", state: done.cancelled ? "cancelled" : "finished", progress: 1, message: "", result: done }, true);
    const firstStop = end(record("pdf_compress", { activeStep: "running" }), run(["a", "b"], ["c", "d", "e"], 5));
    const secondStop = end(resumeRecord("pdf_compress", firstStop)!, run(["c"], ["d", "e"], 3));
    expect(secondStop.result).toMatchObject({ file_names: ["a", "b", "c"], output_count: 3, files_discovered: 5, bytes_before: 300, bytes_after: 120 });
    const resumed = resumeRecord("pdf_compress", secondStop)!;
    expect(buildStartJobRequest("pdf_compress", resumed, resumed.pendingInputPaths).inputs).toEqual(["/in/d", "/in/e"]);
    const last = end(resumed, run(["d", "e"], [], 2));
    expect(last.result).toMatchObject({ ok: true, file_names: ["a", "b", "c", "d", "e"], output_count: 5, files_discovered: 5, bytes_before: 500, bytes_after: 200 });
    expect(last.compressResumeMergePending).toBe(false);
  });
});

describe("the wizard after job events", () => {
  const snap = (toolId: string, state: JobSnapshot["state"], run?: Partial<RunResult>, more: Partial<JobSnapshot> = {}): JobSnapshot => ({
    tool_id: toolId,
    state,
    progress: 0.4,
    message: "Stopped",
    completed_files: 2,
    total_files: 5,
    result: run ? result(run) : undefined,
    ...more,
  });
  const cancelled = { ok: false, cancelled: true };
  const failed = { ok: false, message: "Broke" };

  const rows: Array<{ name: string; record: TestRecord; snapshot: JobSnapshot; finished?: boolean; expect: Partial<Omit<TestRecord, "job">> & { job?: Partial<WizardJob> }; countersKept?: false }> = [
    {
      name: "stopped compression keeps its pending files, not the counters",
      record: record("pdf_compress", { activeStep: "running", job: job({ cancelling: true }) }),
      snapshot: snap("pdf_compress", "cancelled", { ...cancelled, pending_input_paths: ["/c"] }),
      expect: { activeStep: "results", job: { progress: 0.4, message: "Stopped", cancelling: false }, pendingInputPaths: ["/c"] },
      countersKept: false,
    },
    {
      name: "resumed compression ends with the merged result",
      record: record("pdf_compress", { compressResumeMergePending: true, compressPriorFileNames: ["a"], compressPriorBytesBefore: [10], compressPriorBytesAfter: [5], pendingInputPaths: ["/b"] }),
      snapshot: snap("pdf_compress", "finished", { file_names: ["b"], file_bytes_before: [20], file_bytes_after: [10] }),
      expect: { activeStep: "results", pendingInputPaths: [], compressResumeMergePending: false, compressPriorFileNames: undefined, result: result({ file_names: ["a", "b"], file_bytes_before: [10, 20], file_bytes_after: [5, 10], bytes_before: 30, bytes_after: 15, output_count: 2 }) },
    },
    { name: "stopped video edit as compression", record: record("video_edit"), snapshot: snap("video_edit", "cancelled", cancelled), expect: { activeStep: "results", pendingInputPaths: [] } },
    { name: "stopped download keeps its result", record: record("media_download"), snapshot: snap("media_download", "cancelled", { ...cancelled, pending_urls: ["u"] }), expect: { activeStep: "results", result: result({ ...cancelled, pending_urls: ["u"] }) }, countersKept: false },
    { name: "stopped duplicate scan back to the input", record: record("duplicate_file_finder", { duplicateScanResult: { groups: [1] } }), snapshot: snap("duplicate_file_finder", "cancelled", cancelled), expect: { activeStep: "input", duplicateScanResult: undefined } },
    { name: "duplicate scan that found nothing still goes to options", record: record("duplicate_file_finder"), snapshot: snap("duplicate_file_finder", "finished", { duplicate_finder: { groups: [] } }), expect: { activeStep: "options", duplicateScanResult: { groups: [] } } },
    { name: "failed duplicate scan", record: record("duplicate_file_finder"), snapshot: snap("duplicate_file_finder", "failed", failed), expect: { activeStep: "results" } },
    { name: "duplicate clean-up ends on the results", record: record("duplicate_file_finder", { duplicateJobPhase: "cleanup" }), snapshot: snap("duplicate_file_finder", "finished", {}), expect: { activeStep: "results", job: { completedFiles: 2 } } },
    { name: "stopped disk scan", record: record("cleanup_disk", { cleanupScanResult: {} }), snapshot: snap("cleanup_disk", "cancelled", cancelled), expect: { activeStep: "input", cleanupScanResult: undefined } },
    { name: "disk scan done", record: record("cleanup_disk"), snapshot: snap("cleanup_disk", "finished", { cleanup_disk: { total_bytes: 5 } }), expect: { activeStep: "options", cleanupScanResult: { total_bytes: 5 } } },
    { name: "failed disk scan", record: record("cleanup_disk"), snapshot: snap("cleanup_disk", "failed", failed), expect: { activeStep: "results", result: result(failed) } },
    { name: "stopped temporary clean-up returns to its clean-up step", record: record("temp_files_cleaner", { tempJobPhase: "cleanup", tempConfirmAccepted: true }), snapshot: snap("temp_files_cleaner", "cancelled", cancelled), expect: { activeStep: "destination", tempConfirmAccepted: false } },
    { name: "temporary clean-up done", record: record("temp_files_cleaner", { tempJobPhase: "cleanup", tempConfirmOpen: true }), snapshot: snap("temp_files_cleaner", "finished", {}), expect: { activeStep: "results", tempConfirmOpen: false } },
    { name: "stopped temporary scan", record: record("temp_files_cleaner", { tempScanResult: {} }), snapshot: snap("temp_files_cleaner", "cancelled", cancelled), expect: { activeStep: "input", tempScanResult: undefined } },
    { name: "temporary scan done", record: record("temp_files_cleaner"), snapshot: snap("temp_files_cleaner", "finished", { temp_files_cleaner: { total_bytes: 9 } }), expect: { activeStep: "options", tempScanResult: { total_bytes: 9 } } },
    { name: "failed temporary scan", record: record("temp_files_cleaner"), snapshot: snap("temp_files_cleaner", "failed", failed), expect: { activeStep: "results" } },
    {
      name: "progress: running with the counters, cancelling kept",
      record: record("pdf_split", { activeStep: "input", job: job({ cancelling: true }) }),
      snapshot: snap("pdf_split", "running", undefined, { current_file: "/a.pdf", bytes_saved: 7, current_file_progress: 0.5 }),
      finished: false,
      expect: { activeStep: "running", job: { progress: 0.4, message: "Stopped", completedFiles: 2, totalFiles: 5, currentFile: "/a.pdf", bytesSaved: 7, currentFileProgress: 0.5, cancelling: true } },
    },
    {
      name: "finished without a result keeps the earlier one",
      record: record("pdf_split", { job: job({ cancelling: true }), result: result({ summary: "earlier" }) }),
      snapshot: snap("pdf_split", "finished"),
      expect: { activeStep: "results", job: { cancelling: false, totalFiles: 5 }, result: result({ summary: "earlier" }) },
    },
  ];
  for (const row of rows) {
    it(row.name, () => {
      const next = nextWizardFromJob(row.record, row.snapshot, row.finished ?? true);
      expect(next).toMatchObject(row.expect);
      if (row.countersKept === false) {
        expect(next.job.completedFiles).toBeUndefined();
      }
    });
  }

  // The stopped page's resume button then sends what the stopped job left.
  it.each(["pdf_compress", "video_edit", "pdf_password"])("a stopped %s resumes with the files it left", (toolId) => {
    const stopped = nextWizardFromJob(
      record(toolId, { activeStep: "running", inputEntries: files("/a", "/b", "/c") }),
      snap(toolId, "cancelled", { ...cancelled, pending_input_paths: ["/b", "/c"] }),
      true,
    );
    expect(stopped.activeStep).toBe("results");
    expect(buildResumeStartJobRequest(toolId, stopped)?.inputs).toEqual(["/b", "/c"]);
  });
});

describe("starting and resuming jobs", () => {
  let page: StartedPage;
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const running = (toolId: string): JobSnapshot => ({ tool_id: toolId, state: "running", progress: 0.2, message: "" });
  const failedSnapshot = (toolId: string): JobSnapshot => ({
    tool_id: toolId,
    state: "failed",
    progress: 1,
    message: "Broke",
    result: result({ ok: false, message: "Input missing" }),
  });

  async function open(toolId: string, overrides: Partial<TestRecord>) {
    page = await startedPage({ slots: pageSlots });
    page.controller.update((state) => withToolWizardState(state, toolId, record(toolId, { activeStep: "destination", ...overrides })));
    page.controller.openTool(toolId);
  }
  const wizard = (toolId: string) => getToolWizardState<TestRecord>(page.controller.state, toolId);
  const startRequests = () => page.fake.calls.filter((call) => call.name === "start_job").map((call) => (call.args as { request: StartJobRequest }).request);

  afterEach(() => {
    page?.controller.dispose();
    document.body.innerHTML = "";
  });

  it("puts the wizard on running and tracks the answered job", async () => {
    await open("pdf_compress", { inputEntries: files("/a.pdf") });
    page.fake.answer("start_job", running("pdf_compress"));
    page.fake.hold("start_job");
    const started = startToolJob(page.controller, "pdf_compress");
    await settle();
    expect(wizard("pdf_compress")).toMatchObject({ activeStep: "running", job: { progress: 0.1, message: "Getting your document task ready." } });
    expect(page.controller.state.activeJobToolId).toBe("pdf_compress");
    // A second start while the first is in flight is ignored.
    await startToolJob(page.controller, "pdf_compress");
    expect(startRequests()).toHaveLength(1);
    page.fake.takeHeld("start_job")[0].resolve(running("pdf_compress"));
    await started;
    expect(page.controller.state.job).toEqual(running("pdf_compress"));
    expect(page.controller.isJobStartInFlight).toBe(false);
  });

  for (const order of ["event first", "answer first"]) {
    it(`a job failing at once leaves nothing tracked (${order})`, async () => {
      await open("pdf_compress", { inputEntries: files("/gone.pdf") });
      page.fake.hold("start_job");
      const started = startToolJob(page.controller, "pdf_compress");
      await settle();
      const held = page.fake.takeHeld("start_job")[0];
      if (order === "event first") {
        page.fake.emit("job-complete", failedSnapshot("pdf_compress"));
        held.resolve(running("pdf_compress"));
      } else {
        held.resolve(running("pdf_compress"));
        await settle();
        page.fake.emit("job-complete", failedSnapshot("pdf_compress"));
      }
      await started;
      await settle();
      expect(page.controller.state.job).toBeNull();
      expect(page.controller.state.activeJobToolId).toBeUndefined();
      expect(page.root.querySelector('[data-running="true"]')).toBeNull();
      expect(wizard("pdf_compress")).toMatchObject({ activeStep: "results", result: { message: "Input missing" } });
      page.fake.release("start_job");
      page.fake.answer("start_job", running("pdf_compress"));
      await startToolJob(page.controller, "pdf_compress");
      expect(startRequests()).toHaveLength(2);
      expect(page.controller.state.activeJobToolId).toBe("pdf_compress");
    });
  }

  it("while another tool's job runs, the step's Start waits with the reason and starts nothing", async () => {
    await open("pdf_compress", { inputEntries: files("/a.pdf") });
    page.fake.emit("job-progress", running("pdf_split"));
    // The frame the controller asks for after an event.
    if (page.controller.patchProgressSurfaces()) {
      page.controller.render();
    }
    const start = () => page.root.querySelector<HTMLElement>('[data-action="wizard-next"]')!;
    expect(start().getAttribute("aria-disabled")).toBe("true");
    expect(start().getAttribute("data-tooltip")).toBe("Split PDFs is still running. Start this once it has finished.");
    start().click();
    await settle();
    expect(startRequests()).toHaveLength(0);
    expect(wizard("pdf_compress").activeStep).toBe("destination");
    page.fake.emit("job-complete", { ...running("pdf_split"), state: "finished", result: result() });
    expect(start().hasAttribute("aria-disabled")).toBe(false);
    page.fake.answer("start_job", running("pdf_compress"));
    start().click();
    await settle();
    expect(startRequests()).toHaveLength(1);
  });

  it("a refused start while another job runs keeps that job tracked", async () => {
    await open("pdf_compress", { inputEntries: files("/a.pdf") });
    page.fake.emit("job-progress", running("pdf_split"));
    page.fake.fail("start_job", new Error("Another job is already running."));
    await startToolJob(page.controller, "pdf_compress");
    expect(page.controller.state.activeJobToolId).toBe("pdf_split");
    expect(page.controller.state.job?.tool_id).toBe("pdf_split");
    expect(page.fake.names()).not.toContain("clear_job");
    expect(wizard("pdf_compress")).toMatchObject({
      activeStep: "results",
      job: { progress: 0, message: "Another job is already running." },
      result: localFailureResult("Another job is already running."),
    });
    page.fake.emit("job-complete", { ...running("pdf_split"), state: "finished", result: result() });
    expect(page.controller.state.activeJobToolId).toBeUndefined();
    expect(wizard("pdf_split").activeStep).toBe("results");
    expect(wizard("pdf_compress").result?.message).toBe("Another job is already running.");
  });

  it("a refused start with no other job clears the job and gives the fixed text for a blank failure", async () => {
    await open("pdf_compress", { inputEntries: files("/a.pdf") });
    page.fake.fail("start_job", " ");
    await startToolJob(page.controller, "pdf_compress");
    await settle();
    expect(page.fake.names()).toContain("clear_job");
    expect(page.controller.state.activeJobToolId).toBeUndefined();
    expect(wizard("pdf_compress").job.message).toBe("Could not start this task. Please try again.");
  });

  it("ignores a start while helper set-up is not ready", async () => {
    await open("pdf_compress", { inputEntries: files("/a.pdf") });
    page.controller.update((state) => ({ ...state, helpersSetup: { ...state.helpersSetup, status: "running" } }));
    await startToolJob(page.controller, "pdf_compress");
    expect(startRequests()).toHaveLength(0);
    expect(wizard("pdf_compress").activeStep).toBe("destination");
  });

  it("saves the destination first and sends the stored browser with a download", async () => {
    page = await startedPage({ slots: pageSlots, preferences: { media_cookies_browser: " chrome " } });
    page.controller.update((state) => withToolWizardState(state, "media_download", record("media_download", { activeStep: "destination", urls: ["https://a"] })));
    page.fake.answer("start_job", running("media_download"));
    await destinationNext(page.controller, "media_download");
    expect(startRequests()[0].options?.cookies_browser).toBe("chrome");
    expect(wizard("media_download").job.message).toBe("Getting your download ready.");
  });

  it("resumes a stopped compression with the pending files and shows all files at the end", async () => {
    const stopped = result({
      ok: false,
      cancelled: true,
      file_names: ["a.pdf", "b.pdf"],
      file_bytes_before: [100, 100],
      file_bytes_after: [40, 60],
      pending_input_paths: ["/c.pdf", "/d.pdf", "/e.pdf"],
    });
    await open("pdf_compress", { activeStep: "results", inputEntries: files("/a.pdf", "/b.pdf", "/c.pdf", "/d.pdf", "/e.pdf"), result: stopped });
    page.fake.answer("start_job", running("pdf_compress"));
    await resumeToolJob(page.controller, "pdf_compress");
    expect(startRequests()[0].inputs).toEqual(["/c.pdf", "/d.pdf", "/e.pdf"]);
    expect(page.fake.names()).toContain("clear_job");
    page.fake.emit("job-complete", {
      ...running("pdf_compress"),
      state: "finished",
      result: result({ file_names: ["c.pdf", "d.pdf", "e.pdf"], file_bytes_before: [100, 100, 100], file_bytes_after: [50, 50, 50] }),
    });
    expect(wizard("pdf_compress").result).toMatchObject({ output_count: 5, bytes_before: 500, bytes_after: 250 });
  });

  it("resumes stopped downloads with the resume request and the browser choice", async () => {
    page = await startedPage({ slots: pageSlots, preferences: { media_cookies_browser: " chrome " } });
    const stoppedLinks = record("media_download", {
      activeStep: "results",
      urls: ["https://a", "https://b", "https://c"],
      result: result({ ok: false, cancelled: true, resume_url_index: 2 }),
    });
    page.controller.update((state) => withToolWizardState(state, "media_download", stoppedLinks));
    const expected = buildResumeStartJobRequest("media_download", wizard("media_download"))!;
    page.fake.answer("start_job", running("media_download"));
    await resumeToolJob(page.controller, "media_download");
    expect(startRequests()).toEqual([{ ...expected, options: { ...expected.options, cookies_browser: "chrome" } }]);
    expect(startRequests()[0]).toMatchObject({ urls: ["https://a", "https://b", "https://c"], options: { start_url_index: "2" } });
  });

  it("resume without pending work returns to the destination without a job", async () => {
    await open("pdf_compress", { activeStep: "results", result: result() });
    await resumeToolJob(page.controller, "pdf_compress");
    expect(startRequests()).toHaveLength(0);
    expect(wizard("pdf_compress").activeStep).toBe("destination");
  });

  it("Next on the disk clean-up's last step shows the dashboard and starts nothing", async () => {
    await open("cleanup_disk", {});
    await destinationNext(page.controller, "cleanup_disk");
    expect(page.controller.state.activeToolId).toBe("dashboard");
    expect(page.fake.names()).toContain("clear_job");
    expect(startRequests()).toHaveLength(0);
  });

  it("never logs the request", async () => {
    const logged = [vi.spyOn(console, "log"), vi.spyOn(console, "info"), vi.spyOn(console, "error")];
    await open("pdf_compress", { inputEntries: files("/a.pdf"), password: "s3cret" });
    page.fake.answer("start_job", running("pdf_compress"));
    await startToolJob(page.controller, "pdf_compress");
    for (const spy of logged) {
      expect(JSON.stringify(spy.mock.calls)).not.toContain("s3cret");
    }
  });
});
