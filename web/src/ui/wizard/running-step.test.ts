import { afterEach, describe, expect, it } from "vitest";
import type { JobSnapshot } from "../../api/types";
import { withToolWizardState } from "../../domain/app-state";
import { createToolWizardState, getToolWizardState, wizardJobFromSnapshot } from "../../domain/wizard";
import { type WizardJob } from "../../domain/wizard-state";
import { getToolWizardConfig } from "../../domain/wizard-config";
import { pageSlots } from "../../page-slots";
import { startedPage, type StartedPage } from "../../testing/started-page";
import { buildRunningProgressPresentation, runningHeading, type RunningContext } from "./running-step";

const context = (toolId: string, overrides: Partial<RunningContext> = {}): RunningContext => ({ toolId, progress: 0.5, cancelling: false, ...overrides });

describe("running figures", () => {
  const cases: Array<{ name: string; context: RunningContext; expect: Record<string, unknown> }> = [
    { name: "3 of 5 done: count 4 of 5, 1 remaining", context: context("pdf_compress", { completedFiles: 3, totalFiles: 5 }), expect: { batchCount: "4 of 5", remaining: 1, completed: 3, percent: 50 } },
    { name: "all done: count stays at the total", context: context("pdf_compress", { completedFiles: 5, totalFiles: 5 }), expect: { batchCount: "5 of 5", remaining: 0 } },
    { name: "no total", context: context("pdf_compress"), expect: { batchCount: "0 of 0", remaining: 0 } },
    { name: "50,000 bytes saved", context: context("pdf_compress", { bytesSaved: 50000 }), expect: { saved: "49 KB" } },
    { name: "200,000 bytes saved", context: context("pdf_compress", { bytesSaved: 200000 }), expect: { saved: "0.2 MB" } },
    { name: "nothing saved", context: context("pdf_compress", { bytesSaved: -300 }), expect: { saved: "0 KB" } },
    { name: "a tiny file progress draws 5 percent", context: context("pdf_compress", { currentFileProgress: 0.01 }), expect: { fileBarPercent: 5 } },
    { name: "no file progress: indeterminate", context: context("pdf_compress", { currentFileProgress: 0 }), expect: { fileBarPercent: undefined } },
    { name: "current file trimmed", context: context("pdf_compress", { currentFile: "  /a b.pdf " }), expect: { currentFile: "/a b.pdf" } },
  ];
  for (const item of cases) {
    it(item.name, () => {
      expect(buildRunningProgressPresentation(item.context)).toMatchObject(item.expect);
    });
  }
});

describe("running presentation", () => {
  const sections = (c: RunningContext) => {
    const p = buildRunningProgressPresentation(c);
    return [p.showsScan && "scan", p.showsBatch && "batch", p.showsStats && "stats", p.showsSaved && "saved", p.showsCurrentFile && "current", p.showsFileBar && "file-bar"].filter(Boolean).join(" ");
  };
  const cases: Array<{ name: string; context: RunningContext; sections: string; title: string; batch?: string; completed?: string; placeholder?: string }> = [
    { name: "one PDF: current file and its bar only", context: context("pdf_compress", { totalFiles: 1 }), sections: "current file-bar", title: "Compressing your files..." },
    { name: "a batch of PDFs", context: context("pdf_compress", { totalFiles: 4, completedFiles: 1, bytesSaved: 2048 }), sections: "batch stats saved current file-bar", title: "Compressing your files...", batch: "Processing files" },
    { name: "the first of four videos: nothing saved yet, no saved figure", context: context("video_convert", { totalFiles: 4, completedFiles: 0, bytesSaved: 0 }), sections: "batch stats current file-bar", title: "Converting your videos..." },
    { name: "edited videos that saved nothing show no saved figure", context: context("video_edit", { totalFiles: 3, completedFiles: 2, bytesSaved: -4096 }), sections: "batch stats current file-bar", title: "Editing your videos..." },
    { name: "a batch whose progress carries no bytes saved shows no saved figure", context: context("audio_convert", { totalFiles: 4 }), sections: "batch stats current file-bar", title: "Converting your audio...", batch: "Processing files" },
    { name: "disk scan of one location", context: context("cleanup_disk", { totalFiles: 1 }), sections: "scan", title: "Scanning your disk..." },
    { name: "disk scan of locations", context: context("cleanup_disk", { totalFiles: 3 }), sections: "batch stats current", title: "Scanning your disk...", batch: "Scanning locations" },
    { name: "temporary scan", context: context("temp_files_cleaner", { totalFiles: 3, phase: "scan" }), sections: "batch stats current", title: "Scanning temporary files...", batch: "Scanning categories" },
    { name: "temporary clean-up shows what was saved", context: context("temp_files_cleaner", { totalFiles: 3, phase: "cleanup" }), sections: "batch stats saved current", title: "Cleaning temporary files...", batch: "Cleaning categories" },
    { name: "stopping a temporary clean-up", context: context("temp_files_cleaner", { phase: "cleanup", cancelling: true }), sections: "scan", title: "Stopping cleanup..." },
    { name: "duplicate comparison", context: context("duplicate_file_finder", { totalFiles: 9 }), sections: "batch stats current", title: "Comparing files...", batch: "Comparing files" },
    { name: "duplicate folder walk", context: context("duplicate_file_finder", { cancelling: true }), sections: "scan", title: "Stopping the scan..." },
    { name: "download keeps its heading while stopping", context: context("media_download", { cancelling: true }), sections: "current file-bar", title: "Downloading..." },
    { name: "a file tool while stopping", context: context("video_merge", { cancelling: true }), sections: "current file-bar", title: "Aborting the process..." },
    { name: "four clips combined: the core's steps are no file count, no file comes next", context: context("video_merge", { completedFiles: 0, totalFiles: 5 }), sections: "current file-bar", title: "Combining your videos...", placeholder: "Putting all your clips into one video..." },
    { name: "links: tried, not finished, nothing saved", context: context("media_download", { completedFiles: 3, totalFiles: 6 }), sections: "batch stats current file-bar", title: "Downloading...", batch: "Downloading links", completed: "Links tried" },
  ];
  for (const item of cases) {
    it(item.name, () => {
      const p = buildRunningProgressPresentation(item.context);
      expect(sections(item.context)).toBe(item.sections);
      expect(p.heading.title).toBe(item.title);
      if (item.batch) {
        expect(p.labels.batch).toBe(item.batch);
      }
      if (item.completed) {
        expect(p.labels.completed).toBe(item.completed);
      }
      if (item.placeholder) {
        expect(p.labels.placeholder).toBe(item.placeholder);
      }
    });
  }

  it.each([
    { name: "the only audio file of a video from audio: the core's step", context: context("video_from_audio", { message: "Creating video 1 of 1..." }), line: "Creating video 1 of 1..." },
    { name: "a named file comes before the step", context: context("video_from_audio", { message: "Creating video 1 of 2...", currentFile: "/a/tone.wav" }), line: "/a/tone.wav" },
    { name: "a file tool between files waits for the next", context: context("video_convert", { message: "Converting", totalFiles: 3, completedFiles: 1 }), line: "" },
  ])("$name", ({ context: c, line }) => {
    expect(buildRunningProgressPresentation(c).currentFile).toBe(line);
  });

  it("names the work of every kind of tool", () => {
    expect(runningHeading("audio_normalize", false).title).toBe("Working on your audio...");
    expect(runningHeading("video_trim", false).title).toBe("Working on your video...");
    expect(runningHeading("other", true)).toEqual({ title: "Working on your files...", subtitle: "Please wait while we finish this step." });
  });

  it("takes the figures of a snapshot", () => {
    const snapshot: JobSnapshot = { tool_id: "pdf_split", state: "running", message: "Splitting", progress: 0.3, completed_files: 1, total_files: null, current_file: "/a" };
    expect(wizardJobFromSnapshot(snapshot, true)).toEqual({
      message: "Splitting",
      progress: 0.3,
      cancelling: true,
      completedFiles: 1,
      totalFiles: undefined,
      currentFile: "/a",
      bytesSaved: undefined,
      currentFileProgress: undefined,
    });
  });
});

describe("the running card on the page", () => {
  let page: StartedPage;
  const snapshot = (overrides: Partial<JobSnapshot>): JobSnapshot => ({ tool_id: "pdf_compress", state: "running", progress: 0.2, message: "", ...overrides });

  async function running(job: Partial<WizardJob> = {}) {
    page = await startedPage({ slots: pageSlots });
    page.controller.update((state) =>
      withToolWizardState(state, "pdf_compress", {
        ...createToolWizardState(getToolWizardConfig("pdf_compress")),
        activeStep: "running",
        job: { message: "", progress: 0.1, cancelling: false, ...job },
      }),
    );
    page.controller.openTool("pdf_compress");
  }
  const card = () => page.root.querySelector<HTMLElement>('[data-progress-surface="running-card"]');
  const fieldOf = (name: string) => page.root.querySelector<HTMLElement>(`[data-progress-field="${name}"]`);
  const patch = () => page.controller.patchProgressSurfaces();

  afterEach(() => {
    page?.controller.dispose();
    document.body.innerHTML = "";
  });

  it("draws bars with values, the indeterminate one without, and the heading alone as live text", async () => {
    await running({ totalFiles: 3, completedFiles: 1, progress: 0.42 });
    const batch = fieldOf("batch-bar-container");
    expect(batch?.getAttribute("role")).toBe("progressbar");
    expect(batch?.getAttribute("aria-valuenow")).toBe("42");
    expect(fieldOf("file-bar-container")?.hasAttribute("aria-valuenow")).toBe(false);
    const live = page.root.querySelectorAll("[aria-live]");
    expect(live).toHaveLength(1);
    expect(live[0].textContent).toContain("Compressing your files...");
    expect(live[0].textContent).not.toContain("of 3");
  });

  it("patches the same card from event to event and renders only when a section appears", async () => {
    await running({ totalFiles: 6, completedFiles: 1, bytesSaved: 1024 });
    const first = card();
    page.fake.emit("job-progress", snapshot({ progress: 0.5, completed_files: 2, total_files: 6, current_file: "/x/a&b <i>.pdf", current_file_progress: 0.3, bytes_saved: 2048 }));
    expect(patch()).toBe(false);
    expect(card()).toBe(first);
    expect(fieldOf("batch-count")?.textContent).toBe("3 of 6");
    expect(fieldOf("stat-remaining")?.textContent).toBe("3");
    expect(fieldOf("stat-saved")?.textContent).toBe("2 KB");
    expect(fieldOf("current-file")?.textContent).toBe("/x/a&b <i>.pdf");
    expect(fieldOf("file-bar-container")?.getAttribute("aria-valuenow")).toBe("30");
    expect(fieldOf("batch-bar")?.style.transform).toBe("scaleX(0.5)");
    // A job that turns out to be one file drops the batch section.
    page.fake.emit("job-progress", snapshot({ progress: 0.6, completed_files: 0, total_files: 1 }));
    expect(patch()).toBe(true);
  });

  it("draws and patches the card from the record's job alone, never from the tracked snapshot", async () => {
    await running();
    // The start's answer is tracked before any event reaches the record.
    page.controller.update((state) => ({ ...state, job: snapshot({ progress: 0.3, completed_files: 2, total_files: 6 }) }));
    expect(patch()).toBe(false);
    expect(fieldOf("batch-section")).toBeNull();
    expect(fieldOf("file-bar")?.style.transform).toBe("");
    page.controller.render();
    expect(fieldOf("batch-section")).toBeNull();
  });

  it("an adopted job's first event draws the running card of the shown tool", async () => {
    page = await startedPage({ slots: pageSlots });
    page.controller.openTool("pdf_compress");
    page.fake.emit("job-progress", snapshot({ total_files: 3 }));
    expect(patch()).toBe(true);
    page.controller.render();
    expect(card()).not.toBeNull();
  });

  it("Cancel switches the card to stopping and asks the core", async () => {
    await running();
    page.fake.emit("job-progress", snapshot({}));
    fieldOf("cancel")?.click();
    patch();
    await new Promise((resolve) => setTimeout(resolve, 0));
    const cancel = fieldOf("cancel") as HTMLButtonElement;
    expect(cancel.textContent).toBe("Cancelling...");
    expect(cancel.disabled).toBe(true);
    expect(fieldOf("title")?.textContent).toBe("Aborting the process...");
    expect(page.fake.names()).toContain("cancel_job");
    expect(getToolWizardState(page.controller.state, "pdf_compress").job.cancelling).toBe(true);
  });
});
