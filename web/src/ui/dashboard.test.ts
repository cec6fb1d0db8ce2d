import { describe, expect, it } from "vitest";
import type { ActivityRecord, JobSnapshot } from "../api/types";
import {
  activityStatusLabel,
  activityStatusTone,
  buildDashboardViewModel,
  normalizeActivityToolId,
  renderDashboard,
  runningJobDetail,
  runningJobTitle,
} from "./dashboard";
import { iconPaths } from "./icons";
import { pageTools } from "../tools";

function record(index: number, change: Partial<ActivityRecord> = {}): ActivityRecord {
  return {
    version: 1,
    id: `r${index}`,
    tool: "PdfCompress",
    status: "Success",
    title: `Run ${index}`,
    detail: `Detail ${index}`,
    started_at: "1700000000",
    completed_at: "1700000100",
    duration_seconds: 100,
    input_count: 1,
    output_count: 1,
    bytes_before: 10,
    bytes_after: 5,
    action_path: "",
    action_label: "",
    error_summary: "",
    ...change,
  };
}

const stats = { successful_runs: 7, failed_runs: 3, files_processed: 12, bytes_saved: 1536 };
const running = (progress: number, message = ""): JobSnapshot => ({ tool_id: "pdf_compress", state: "running", progress, message });

function dashboard(records: ActivityRecord[], job?: JobSnapshot | null): HTMLElement {
  const root = document.createElement("div");
  root.innerHTML = renderDashboard(buildDashboardViewModel({ stats, recent_records: records }, job)).text;
  return root;
}

const rowTitles = (root: HTMLElement) =>
  Array.from(root.querySelectorAll(".app-activity-row .has-text-weight-bold")).map((item) => item.textContent);

describe("dashboard", () => {
  it("shows the three figures and no failed count", () => {
    const root = dashboard([]);
    const figures = Array.from(root.querySelectorAll(".app-figure")).map((item) => item.textContent);
    expect(figures).toEqual(["12Files processed", "1.5 KBSpace saved", "7Runs completed"]);
    expect(root.textContent).toContain("Your completed work will appear here.");
    expect(root.textContent).toContain("Choose a tool to start your first batch.");
  });

  it.each([
    { status: "failed" as const, errorMessage: "ffmpeg was not found. Install the Debian package ffmpeg, then choose Try again.", shown: "Some tools cannot run yetffmpeg was not found. Install the Debian package ffmpeg, then choose Try again.Try again" },
    { status: "running" as const, errorMessage: "", shown: undefined },
    { status: "ready" as const, errorMessage: "", shown: undefined },
  ])("with the helper set-up $status says what is missing and how to get it only after a failure", ({ status, errorMessage, shown }) => {
    const helpers = { status, progress: { completed: 0, total: 0, message: "" }, errorMessage };
    const root = document.createElement("div");
    root.innerHTML = renderDashboard(buildDashboardViewModel({ stats, recent_records: [] }, null, helpers)).text;
    expect(root.querySelector(".app-helpers-problem")?.textContent).toBe(shown);
    expect(root.querySelectorAll('.app-helpers-problem [data-action="retry-helpers-setup"]')).toHaveLength(shown ? 1 : 0);
  });

  it("starts from zeros and no records without a summary", () => {
    const model = buildDashboardViewModel(undefined, { ...running(0.5), state: "finished" });
    expect(model).toEqual({ stats: { successful_runs: 0, failed_runs: 0, files_processed: 0, bytes_saved: 0 }, recentRecords: [], activeJob: undefined });
  });

  it("of twelve records shows the newest three, newest first, below the running row", () => {
    const records = Array.from({ length: 12 }, (_, index) => record(index + 1));
    expect(rowTitles(dashboard(records))).toEqual(["Run 12", "Run 11", "Run 10"]);
    expect(rowTitles(dashboard(records, running(0.2)))).toEqual(["Make PDFs Smaller", "Run 12", "Run 11", "Run 10"]);
  });

  it("escapes a record's title and detail once", () => {
    const root = dashboard([record(1, { title: "<b>&amp;", detail: `"it's" <i>` })]);
    expect(root.querySelector("b")).toBeNull();
    expect(rowTitles(root)).toEqual(["<b>&amp;"]);
    expect(root.querySelector(".app-activity-detail")?.textContent).toBe(`"it's" <i>`);
  });

  it("shows the completion seconds for an empty detail and the dashboard icon for the finder", () => {
    const root = dashboard([record(1, { detail: "", tool: "DuplicateFileFinder" })]);
    expect(root.querySelector(".app-activity-detail")?.textContent).toBe("1700000100");
    expect(root.querySelector(".app-activity-icon path")?.getAttribute("d")).toBe(iconPaths["layout-dashboard"]);
  });

  it("names each status with its tone", () => {
    const cases = [
      ["Success", "success", "Completed"],
      ["Cancelled", "cancelled", "Stopped"],
      ["Failed", "failed", "Needs attention"],
      ["Odd", "failed", "Needs attention"],
    ];
    for (const [status, tone, label] of cases) {
      expect([activityStatusTone(status), activityStatusLabel(status)]).toEqual([tone, label]);
    }
    const tag = dashboard([record(1, { status: "Cancelled" })]).querySelector(".app-status-tag");
    expect(tag?.textContent).toBe("Stopped");
    expect(tag?.getAttribute("data-tone")).toBe("cancelled");
  });

  it("maps the history kinds to catalogue ids", () => {
    expect(normalizeActivityToolId("AudioEditFiles")).toBe("audio_edit");
    expect(normalizeActivityToolId("VideoEditFiles")).toBe("video_edit");
    expect(normalizeActivityToolId("CleanupDisk")).toBe("CleanupDisk");
    expect(normalizeActivityToolId("Unknown")).toBe("Unknown");
    expect(normalizeActivityToolId("toString")).toBe("toString");
  });
});

describe("running row", () => {
  const cases = [
    { name: "nothing yet", job: running(0.004), detail: "Working...", percent: "0" },
    { name: "half way", job: running(0.5), detail: "50% complete", percent: "50" },
    { name: "a message", job: running(0.5, "  Compressing a.pdf  "), detail: "Compressing a.pdf", percent: "50" },
    { name: "past the end", job: running(1.4), detail: "140% complete", percent: "100" },
  ];
  for (const item of cases) {
    it(`shows ${item.name}`, () => {
      expect(runningJobDetail(item.job)).toBe(item.detail);
      const row = dashboard([], item.job).querySelector('[data-progress-surface="dashboard-job"]')!;
      expect(row.querySelector('[data-progress-field="detail"]')?.textContent).toBe(item.detail);
      expect(row.querySelector<HTMLElement>('[data-progress-field="fill"]')?.style.width).toBe(`${item.percent}%`);
      expect(row.querySelector('[role="progressbar"]')?.getAttribute("aria-valuenow")).toBe(item.percent);
      expect(row.querySelector(".app-status-tag")?.textContent).toBe("In progress");
    });
  }

  it("titles an unknown tool as the dashboard", () => {
    expect(runningJobTitle({ ...running(0), tool_id: "nonsense" })).toBe("Dashboard");
  });
});

describe("the dashboard's shortcuts", () => {
  // The rows of these tools, in the order shown: a tool added with places of its own may stand
  // among them.
  const ofTools = (rows: ReadonlyArray<ReadonlyArray<string | null | undefined>>, expected: ReadonlyArray<readonly string[]>) =>
    rows.filter((row) => expected.some((wanted) => wanted[0] === row[0]));
  // Every row shown is a place its tool's definition gives in that list.
  const placed = (rows: ReadonlyArray<ReadonlyArray<string | null | undefined>>, list: string) =>
    rows.every(([id]) => pageTools.some((tool) => tool.id === id && (tool.catalogue.dashboard ?? []).some((spot) => spot.list === list)));

  it("gathers the tools' places: the featured buttons and both lists in order", () => {
    const root = dashboard([]);
    const buttons = (selector: string) =>
      Array.from(root.querySelectorAll<HTMLElement>(selector)).map((item) => [item.dataset.toolId, item.textContent?.trim()]);
    const featured = [
      ["video_edit", "Start editing videos"],
      ["video_convert", "Convert videos"],
    ];
    expect(ofTools(buttons(".app-feature .buttons button"), featured)).toEqual(featured);
    expect(placed(buttons(".app-feature .buttons button"), "feature")).toBe(true);
    const lists = Array.from(root.querySelectorAll(".app-shortcuts")).map((list) =>
      Array.from(list.querySelectorAll<HTMLElement>(".app-shortcut")).map((item) => [item.dataset.toolId, item.querySelector(".app-shortcut-title")?.textContent, item.querySelector(".app-shortcut-subtitle")?.textContent]),
    );
    const expected = [
      [
        ["video_edit", "Edit video files", "Trim, resize, and effects"],
        ["video_convert", "Convert video files", "Change format and resolution"],
        ["media_download", "Download video files", "Save videos from links you paste"],
      ],
      [
        ["pdf_compress", "Make PDF smaller", "Reduce file size"],
        ["pdf_merge", "Combine PDFs", "Merge multiple files"],
        ["pdf_split", "Split PDF pages", "Extract specific pages"],
        ["pdf_password", "Lock or unlock PDFs", "Add or remove a password"],
      ],
    ];
    expect(lists).toHaveLength(expected.length);
    expect(lists.map((rows, index) => ofTools(rows, expected[index]))).toEqual(expected);
    expect([placed(lists[0], "video"), placed(lists[1], "documents")]).toEqual([true, true]);
  });
});
