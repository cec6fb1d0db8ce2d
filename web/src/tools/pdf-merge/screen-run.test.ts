import { describe, expect, it } from "vitest";
import type { RunResult } from "../../api/types";
import { buildRunningProgressPresentation, type RunningContext } from "../../ui/wizard/running-step";
import { pdfMergeRun } from "./screen-run";

const context = (toolId: string, overrides: Partial<RunningContext> = {}): RunningContext => ({ toolId, progress: 0.5, cancelling: false, ...overrides });

// The counts a running card shows are of what its labels name.
describe("running cards of combining and splitting PDFs", () => {
  const cases: Array<{ name: string; context: RunningContext; batch: string; count: string; completed: number; remaining: number; current: string }> = [
    {
      name: "four files combined: the second file is file 2 of 4",
      context: context("pdf_merge", { completedFiles: 1, totalFiles: 5, currentFile: "b.pdf" }),
      batch: "Processing files",
      count: "2 of 4",
      completed: 1,
      remaining: 2,
      current: "b.pdf",
    },
    {
      name: "four files combined: while they are joined, all four are done and none comes next",
      context: context("pdf_merge", { completedFiles: 4, totalFiles: 5 }),
      batch: "Processing files",
      count: "4 of 4",
      completed: 4,
      remaining: 0,
      current: "Putting all your files into one PDF...",
    },
    {
      name: "getting ready to combine waits for the first file",
      context: context("pdf_merge", { completedFiles: 0, totalFiles: 5 }),
      batch: "Processing files",
      count: "1 of 4",
      completed: 0,
      remaining: 3,
      current: "Waiting for the next file...",
    },
    {
      name: "five pages taken from one PDF are steps, not files",
      context: context("pdf_split", { completedFiles: 3, totalFiles: 5, currentFile: "report.pdf" }),
      batch: "Step",
      count: "4 of 5",
      completed: 3,
      remaining: 1,
      current: "report.pdf",
    },
  ];
  for (const item of cases) {
    it(item.name, () => {
      const p = buildRunningProgressPresentation(item.context);
      expect(p.showsBatch).toBe(true);
      expect(p.labels.batch).toBe(item.batch);
      expect(p.batchCount).toBe(item.count);
      expect(p.completed).toBe(item.completed);
      expect(p.remaining).toBe(item.remaining);
      expect(p.currentFile || p.labels.placeholder).toBe(item.current);
    });
  }

  it("counts split steps as steps in every figure", () => {
    const p = buildRunningProgressPresentation(context("pdf_split", { completedFiles: 1, totalFiles: 3 }));
    expect([p.labels.completed, p.labels.remaining]).toEqual(["Steps done", "Steps left"]);
  });
});

describe("the combined file's results page", () => {
  const result = (overrides: Partial<RunResult>): RunResult =>
    ({ ok: true, cancelled: false, message: "PDFs combined.", summary: "", output_path: "/out/merged.pdf", output_count: 2, bytes_before: 10, bytes_after: 10, file_names: ["a.pdf", "b.pdf"], ...overrides }) as RunResult;

  it("says on a file's line what of it could not be kept", () => {
    const shown = pdfMergeRun.results?.successPage?.(result({ file_notes: ["", "Its bookmarks could not be read."] }), []);
    expect(shown?.lists[0]).toEqual({ heading: "Combined", rows: ["a.pdf", "b.pdf — Its bookmarks could not be read."] });
    expect(pdfMergeRun.results?.successPage?.(result({}), [])?.lists[0]?.rows).toEqual(["a.pdf", "b.pdf"]);
  });
});
