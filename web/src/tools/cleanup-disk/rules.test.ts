import { afterEach, describe, expect, it } from "vitest";
import type { RunResult } from "../../api/types";
import { withToolWizardState } from "../../domain/app-state";
import { pageSlots } from "../../page-slots";
import { startedPage, type StartedPage } from "../../testing/started-page";
import {
  addCleanupExtraRoot,
  applyCleanupActionToScanResult,
  cleanupScannedLine,
  buildConcentrationSummary,
  cleanupScanWarningText,
  cleanupSessionSummaryText,
  cleanupTargetFromRow,
  mapRunResultToCleanupScanResult,
  visibleCleanupFolders,
  type CleanupScanResult,
} from "./rules";
import { getToolWizardState } from "../../domain/wizard";
import type { CleanupDiskState } from "./rules-record";
import { type TestRecord, toolRecord } from "../../testing/tool-records";

const GB = 1024 ** 3;
const MB = 1024 ** 2;

function result(payload: Record<string, unknown> | null): RunResult {
  return { ok: true, cancelled: false, message: "", summary: "", output_path: "", output_count: 0, bytes_before: 0, bytes_after: 0, cleanup_disk: payload };
}

function scan(overrides: Partial<CleanupScanResult> = {}): CleanupScanResult {
  return mapRunResultToCleanupScanResult(result({ total_bytes: 10 * GB, ...overrides }))!;
}

const big = (path: string, size_bytes: number) => ({ path, label: path.split("/").pop()!, size_bytes });

describe("the page's copy of a disk scan", () => {
  it("is empty without a payload and takes the defaults for missing parts", () => {
    expect(mapRunResultToCleanupScanResult(result(null))).toBeUndefined();
    expect(mapRunResultToCleanupScanResult(result({}))).toEqual({
      total_bytes: 0,
      big_files: [],
      big_folders: [],
      insights: {
        desktop_bytes: 0,
        downloads_bytes: 0,
        old_installer_bytes: 0,
        old_installer_count: 0,
        concentration_percent: 0,
        concentration_folder_count: 5,
      },
      scan_stats: { locations_total: 0, locations_scanned: 0, failed_count: 0, failed_locations: [], walk_budget_hit: false },
    });
  });

  it.each([
    [{ failed_count: 2, walk_budget_hit: true }, "2 locations could not be scanned and were skipped. Scan stopped early because the folder walk limit was reached."],
    [{ failed_count: 1, walk_budget_hit: false }, "1 location could not be scanned and was skipped."],
    [{ failed_count: 0, walk_budget_hit: false }, ""],
  ])("warns %j", (stats, text) => {
    expect(cleanupScanWarningText(scan({ scan_stats: stats } as never))).toBe(text);
  });

  it.each([
    [0, 5, "Scan complete. Review large files and folders below."],
    [42, 5, "About 42% of scanned data is in 5 folders."],
    [42, 0, "Scan complete. Review large files and folders below."],
  ])("concentration %d%% in %d folders", (percent, count, text) => {
    expect(buildConcentrationSummary({ ...scan().insights, concentration_percent: percent, concentration_folder_count: count })).toBe(text);
  });

  it.each([
    [1, 1, "Scanned 1 of 1 location (1.0 KB total)."],
    [1, 2, "Scanned 1 of 2 locations (1.0 KB total)."],
  ])("the scanned line for %d of %d", (scanned, total, text) => {
    const stats = { ...scan().scan_stats, locations_scanned: scanned, locations_total: total };
    expect(cleanupScannedLine({ ...scan(), total_bytes: 1024, scan_stats: stats })).toBe(text);
  });

  it.each([
    [[], 0, "You have not cleaned anything yet this session."],
    [[1.5 * GB, 500 * MB], 2 * GB, "You reclaimed 2.0 GB from 2 actions so far."],
    [[4096], 4096, "You reclaimed 4.0 KB from 1 action so far."],
  ])("the session after %j", (sizes, total, text) => {
    const actions = sizes.map((bytes) => ({ kind: "delete_file" as const, path: "/p", label: "p", bytes_reclaimed: bytes }));
    expect(cleanupSessionSummaryText(total, actions)).toBe(text);
  });
});

describe("an action on the lists", () => {
  it("a deleted file listed twice loses both rows and lowers the total once", () => {
    const before = scan({ big_files: [big("/h/a.iso", 2 * GB), big("/h/b.iso", 3 * GB), big("/h/a.iso", 2 * GB)] });
    const after = applyCleanupActionToScanResult(before, { kind: "delete_file", path: "/h/a.iso", label: "a.iso", size_bytes: 2 * GB });
    expect(after.big_files.map((file) => file.path)).toEqual(["/h/b.iso"]);
    expect(after.total_bytes).toBe(8 * GB);
    const huge = applyCleanupActionToScanResult(before, { kind: "delete_file", path: "/x", label: "x", size_bytes: 20 * GB });
    expect(huge.total_bytes).toBe(0);
  });

  it("a deleted file leaves the folders that held it smaller, and a folder it filled alone hidden", () => {
    const before = scan({
      big_files: [big("/h/Downloads/disk.iso", 2 * GB)],
      big_folders: [big("/h/Downloads", 2 * GB), big("/h/Down", GB), big("/h", 5 * GB), big("/h/Downloads/disk.iso.d", GB)],
    });
    const after = applyCleanupActionToScanResult(before, { kind: "delete_file", path: "/h/Downloads/disk.iso", label: "disk.iso", size_bytes: 2 * GB });
    expect(after.big_folders.map((folder) => [folder.path, folder.size_bytes])).toEqual([
      ["/h/Downloads", 0],
      ["/h/Down", GB],
      ["/h", 3 * GB],
      ["/h/Downloads/disk.iso.d", GB],
    ]);
    expect(visibleCleanupFolders(after).map((folder) => folder.path)).toEqual(["/h/Down", "/h", "/h/Downloads/disk.iso.d"]);
  });

  it("an emptied folder is hidden and the total stays as scanned; a folder of size 0 is never shown", () => {
    const before = scan({ big_folders: [big("/h/Desktop/photos", 5 * GB), big("/h/late", 0), big("/h/music", GB)] });
    expect(visibleCleanupFolders(before).map((folder) => folder.path)).toEqual(["/h/Desktop/photos", "/h/music"]);
    const after = applyCleanupActionToScanResult(before, { kind: "empty_folder", path: "/h/Desktop/photos", label: "photos", size_bytes: 5 * GB });
    expect(visibleCleanupFolders(after).map((folder) => folder.path)).toEqual(["/h/music"]);
    expect(after.total_bytes).toBe(10 * GB);
  });

  it("an emptied folder inside another: the rows that hold it shrink, the rows and big files inside it go", () => {
    const before = scan({
      big_files: [big("/h/Downloads/old-stuff/a.iso", 2 * GB), big("/h/Downloads/b.iso", GB)],
      big_folders: [big("/h/Downloads", 6 * GB), big("/h/Downloads/old-stuff", 4 * GB), big("/h/Downloads/old-stuff/deep", GB), big("/h/Downloads/old", 2 * GB)],
    });
    const after = applyCleanupActionToScanResult(before, { kind: "empty_folder", path: "/h/Downloads/old-stuff", label: "old-stuff", size_bytes: 4 * GB });
    expect(after.big_folders.map((folder) => [folder.path, folder.size_bytes])).toEqual([
      ["/h/Downloads", 2 * GB],
      ["/h/Downloads/old-stuff", 0],
      ["/h/Downloads/old-stuff/deep", 0],
      ["/h/Downloads/old", 2 * GB],
    ]);
    expect(after.big_files.map((file) => file.path)).toEqual(["/h/Downloads/b.iso"]);
    expect(after.total_bytes).toBe(before.total_bytes);
  });

  it.each([
    ["/a", "a", "12", { kind: "delete_file", path: "/a", label: "a", size_bytes: 12 }],
    ["", "a", "12", undefined],
    ["/a", "", "12", undefined],
    ["/a", "a", "1.5", undefined],
    ["/a", "a", "", undefined],
  ])("a row button with %j %j %j", (path, label, size, target) => {
    expect(cleanupTargetFromRow("delete_file", path, label, size)).toEqual(target);
  });

  it("adds a network folder once and refuses one with a comma", () => {
    expect(addCleanupExtraRoot(["/mnt/a"], "/mnt/a")).toEqual({ roots: ["/mnt/a"] });
    expect(addCleanupExtraRoot(["/mnt/a"], "/mnt/b")).toEqual({ roots: ["/mnt/a", "/mnt/b"] });
    expect(addCleanupExtraRoot(["/mnt/a"], "/mnt/x,y")).toEqual({ roots: ["/mnt/a"], refused: "A folder whose path contains a comma cannot be added." });
  });
});

describe("the Cleanup Disk screens", () => {
  let page: StartedPage;
  afterEach(() => {
    page?.controller.dispose();
    document.body.innerHTML = "";
  });
  const wizard = () => getToolWizardState<TestRecord>(page.controller.state, "cleanup_disk");
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const click = (selector: string) => page.root.querySelector<HTMLElement>(selector)!.click();

  async function open(overrides: Partial<CleanupDiskState> = {}) {
    page = await startedPage({ slots: pageSlots });
    const found = scan({ big_folders: [big("/h/Desktop/old", 3 * GB)], big_files: [big("/h/x.iso", 2 * GB)] });
    page.controller.update((state) =>
      withToolWizardState(state, "cleanup_disk", {
        ...toolRecord("cleanup_disk"),
        activeStep: "destination",
        cleanupScanResult: found as unknown as CleanupDiskState["cleanupScanResult"],
        cleanupBigFoldersExpanded: true,
        cleanupBigFilesExpanded: true,
        ...overrides,
      }),
    );
    page.controller.openTool("cleanup_disk");
  }

  it("keeps an emptied folder emptied when the shell refresh fails afterwards", async () => {
    await open();
    click('[data-action="empty-cleanup-folder"]');
    expect(page.root.querySelector('[role="dialog"]')!.textContent).toContain("This will permanently empty this folder. This cannot be undone.");
    page.fake.answer("cleanup_disk_empty_folder", { ok: true, bytes_reclaimed: 3 * GB, path: "/h/Desktop/old", message: "Folder emptied." });
    page.fake.fail("get_activity_summary", "The activity history could not be read.");
    click('[data-action="accept-cleanup-confirm"]');
    await settle();
    await settle();
    expect(wizard()).toMatchObject({ cleanupConfirmOpen: false, cleanupSessionBytesReclaimed: 3 * GB });
    expect(wizard().cleanupSessionActions).toHaveLength(1);
    expect(page.root.querySelector("[data-cleanup-session]")!.textContent).toBe("You reclaimed 3.0 GB from 1 action so far.");
    expect(page.root.querySelector('[data-action="empty-cleanup-folder"]')).toBeNull();
    expect(page.fake.calls.some((call) => call.name === "dialog.message")).toBe(false);
  });

  // Buttons take the focus as the keyboard gives it to them.
  const press = (selector: string) => {
    const button = page.root.querySelector<HTMLElement>(selector)!;
    button.focus();
    button.click();
  };
  const focused = () => {
    const active = document.activeElement as HTMLElement;
    return active.getAttribute("aria-label") ?? active.textContent;
  };
  it.each([
    { kind: "file", action: "delete-cleanup-file", path: "/h/b.iso", answer: "cleanup_disk_delete_file", kept: "Delete file: a.iso" },
    { kind: "folder", action: "empty-cleanup-folder", path: "/h/Downloads/old-stuff", answer: "cleanup_disk_empty_folder", kept: "Empty folder: Downloads" },
  ])("after a $kind is removed the focus is on the line that reports it; after Cancel back on its button", async ({ action, path, answer, kept }) => {
    await open({
      cleanupScanResult: scan({
        big_files: [big("/h/a.iso", 3 * GB), big("/h/b.iso", 2 * GB)],
        big_folders: [big("/h/Downloads", 6 * GB), big("/h/Downloads/old-stuff", 4 * GB)],
      }) as unknown as CleanupDiskState["cleanupScanResult"],
    });
    const button = `[data-action="${action}"][data-path="${path}"]`;
    press(button);
    press('[data-action="cancel-cleanup-confirm"]');
    expect(document.activeElement).toBe(page.root.querySelector(button));
    press(button);
    page.fake.answer(answer, { ok: true, bytes_reclaimed: GB, path, message: "Done." });
    press('[data-action="accept-cleanup-confirm"]');
    await settle();
    await settle();
    expect(focused()).toBe("You reclaimed 1.0 GB from 1 action so far.");
    expect(page.root.querySelector(`[aria-label="${kept}"]`)).not.toBeNull();
  });

  it("I'm done cleaning leaves the focus on the dashboard's heading", async () => {
    await open();
    press('[data-action="wizard-next"]');
    await settle();
    expect(page.root.querySelector('[data-wizard-tool-id="cleanup_disk"]')).toBeNull();
    expect(focused()).toBe("Welcome back!");
  });

  it("a refused delete shows the core's text and leaves the lists", async () => {
    await open();
    click('[data-action="delete-cleanup-file"]');
    page.fake.fail("cleanup_disk_delete_file", "This file is protected and cannot be deleted.");
    click('[data-action="accept-cleanup-confirm"]');
    await settle();
    await settle();
    const dialog = page.fake.calls.find((call) => call.name === "dialog.message");
    expect(dialog?.args).toMatchObject({ message: "This file is protected and cannot be deleted.", title: "Cleanup failed", kind: "error" });
    expect(wizard()).toMatchObject({ cleanupConfirmOpen: false, cleanupSessionActions: [] });
    expect(page.root.querySelectorAll('[data-action="delete-cleanup-file"]')).toHaveLength(1);
  });

  it("refuses a network folder with a comma and adds others once", async () => {
    await open({ activeStep: "input", cleanupScanPreset: "deep", cleanupScanResult: undefined });
    expect(page.root.textContent).toContain("Add network folders here to include them in the deep scan.");
    expect(page.root.textContent).not.toContain("Full Disk Access");
    page.fake.answer("dialog.open", "/mnt/a,b");
    click('[data-action="add-cleanup-network-folder"]');
    await settle();
    expect(page.fake.calls.find((call) => call.name === "dialog.message")?.args).toMatchObject({
      message: "A folder whose path contains a comma cannot be added.",
      title: "Add network folder",
      kind: "warning",
    });
    page.fake.answer("dialog.open", "/mnt/share");
    click('[data-action="add-cleanup-network-folder"]');
    await settle();
    click('[data-action="add-cleanup-network-folder"]');
    await settle();
    expect(wizard().cleanupExtraRoots).toEqual(["/mnt/share"]);
  });
});
