import { afterEach, describe, expect, it } from "vitest";
import type { RunResult, StartJobRequest } from "../../api/types";
import { withToolWizardState } from "../../domain/app-state";
import { pageSlots } from "../../page-slots";
import { startedPage, type StartedPage } from "../../testing/started-page";
import {
  buildDuplicateCleanupPlan,
  cleanupSummaryItems,
  duplicateScanWarningText,
  fileExtensionFromPath,
  mapRunResultToDuplicateScanResult,
  parseCustomExtensions,
  readMinSizeMb,
  serializeCleanupPlan,
  summarizeCleanupPlan,
  validateDuplicateFinderCleanupStep,
  type DuplicateScanFile,
  type DuplicateScanGroup,
} from "./rules";
import { getToolWizardState } from "../../domain/wizard";
import type { DuplicateFinderState } from "./rules-record";
import { type TestRecord, toolRecord } from "../../testing/tool-records";

const MB = 1024 * 1024;
const file = (path: string, size_bytes: number, modified_ms: number, extension = ""): DuplicateScanFile => ({ path, size_bytes, modified_ms, extension });
const group = (...files: DuplicateScanFile[]): DuplicateScanGroup => ({ files });

function result(payload: Record<string, unknown> | null, extra: Partial<RunResult> = {}): RunResult {
  return { ok: true, cancelled: false, message: "", summary: "", output_path: "", output_count: 0, bytes_before: 0, bytes_after: 0, duplicate_finder: payload, ...extra };
}

// A photo copy and a newer text copy of the same bytes.
const pngAndTxt = group(file("/a/photo.png", 3 * MB, 1000, "png"), file("/b/photo.txt", 3 * MB, 2000, "txt"));

describe("the page's model of a scan", () => {
  it("is empty without a duplicate finder payload", () => {
    expect(mapRunResultToDuplicateScanResult(result(null))).toBeUndefined();
    expect(mapRunResultToDuplicateScanResult(undefined)).toBeUndefined();
  });

  it("copies the payload with its defaults and fills empty extensions from the path", () => {
    const scan = mapRunResultToDuplicateScanResult(
      result(
        { duplicate_group_count: 1, duplicate_files_affected: 1, bytes_reclaimable: 7, scan_groups: [{ files: [{ path: "/x/A.JPG", size_bytes: 7, modified_ms: 5, extension: "" }] }] },
        { skipped_file_names: ["/locked", "/gone"] },
      ),
    );
    expect(scan).toEqual({
      group_count: 1,
      duplicate_file_count: 1,
      bytes_reclaimable: 7,
      groups: [{ files: [{ path: "/x/A.JPG", size_bytes: 7, modified_ms: 5, extension: "jpg" }] }],
      walk_budget_hit: false,
      matched_cap_hit: false,
      skipped_folder_names: ["/locked", "/gone"],
    });
    expect(mapRunResultToDuplicateScanResult(result({}))?.groups).toEqual([]);
  });

  it.each([
    [{ skipped: 1, walk: false, cap: false }, "1 folder could not be scanned and was skipped."],
    [
      { skipped: 3, walk: true, cap: true },
      "3 folders could not be scanned and were skipped. Scan stopped early because the folder walk limit was reached. Some matching files were skipped because the scan limit was reached.",
    ],
    [{ skipped: 0, walk: false, cap: false }, ""],
  ])("warns %j", (flags, text) => {
    const scan = { group_count: 0, duplicate_file_count: 0, bytes_reclaimable: 0, groups: [], walk_budget_hit: flags.walk, matched_cap_hit: flags.cap, skipped_folder_names: Array(flags.skipped).fill("x") };
    expect(duplicateScanWarningText(scan)).toBe(text);
  });
});

describe("extensions and scopes", () => {
  it.each([
    [".JPG; png", ["jpg", "png"]],
    ["  raw,,tif \t webp;", ["raw", "tif", "webp"]],
    ["..jpg", [".jpg"]],
    [" , ; ", []],
  ])("parses %j", (text, list) => {
    expect(parseCustomExtensions(text)).toEqual(list);
  });

  it.each([
    ["/a/b/Photo.JPG", "jpg"],
    ["C:\\x\\archive.tar.GZ", "gz"],
    ["/a/.bashrc", ""],
    ["/a.d/README", ""],
    ["/a/name.", ""],
  ])("takes the extension of %s", (path, extension) => {
    expect(fileExtensionFromPath(path)).toBe(extension);
  });

  it.each([
    ["12", 12],
    ["2.5", 2.5],
    ["-3", 0],
    ["abc", 0],
    ["", 0],
  ])("reads the minimum size %j", (text, value) => {
    expect(readMinSizeMb(text)).toBe(value);
  });
});

describe("the clean-up plan", () => {
  it("keeps the newest copy whatever the scope: a txt copy stays while the only png goes", () => {
    const plan = buildDuplicateCleanupPlan([pngAndTxt], "delete", "images", "", 0);
    expect(plan.groups).toEqual([{ keeper: "/b/photo.txt", targets: ["/a/photo.png"], size_bytes: 3 * MB }]);
  });

  it("keep_oldest keeps the earliest copy; the minimum size decides the targets", () => {
    const sizes = group(file("/new", 6 * MB, 30), file("/old", 6 * MB, 10), file("/mid", 6 * MB, 20));
    expect(buildDuplicateCleanupPlan([sizes], "keep_oldest", "all", "", 5).groups).toEqual([
      { keeper: "/old", targets: ["/new", "/mid"], size_bytes: 6 * MB },
    ]);
  });

  it("drops a 4 MB group under a 5 MB minimum: 0 files, 0 B, and the step says why", () => {
    const small = group(file("/a", 4 * MB, 1), file("/b", 4 * MB, 2));
    const plan = buildDuplicateCleanupPlan([small], "delete", "all", "", 5);
    expect(summarizeCleanupPlan(plan)).toEqual({ groupCount: 0, filesAffected: 0, bytesReclaimable: 0 });
    expect(cleanupSummaryItems({ action: "delete", scope: "all", customText: "", minSizeMb: 5, moveFolder: "" }, plan).slice(0, 4).map((item) => item.text)).toEqual([
      "0 files will be deleted",
      "0 duplicate groups affected",
      "Include all files",
      "Files bigger than 5 MB",
    ]);
    expect(validateDuplicateFinderCleanupStep("delete", "", plan, "all", "").message).toBe("No duplicate files match your current filters.");
  });

  it("orders equal times by the given collation, the first path wins", () => {
    const tie = group(file("/b", 1, 5), file("/a", 1, 5), file("/c", 1, 5));
    const byPath = (a: string, b: string) => a.localeCompare(b);
    const reversed = (a: string, b: string) => b.localeCompare(a);
    expect(buildDuplicateCleanupPlan([tie], "delete", "all", "", 0, byPath).groups[0].keeper).toBe("/a");
    expect(buildDuplicateCleanupPlan([tie], "keep_oldest", "all", "", 0, reversed).groups[0].keeper).toBe("/c");
  });

  it("sums what each group frees and sends only keeper and targets", () => {
    const plan = {
      groups: [
        { keeper: "/k1", targets: ["/t1", "/t2"], size_bytes: 10 },
        { keeper: "/k2", targets: ["/t3"], size_bytes: 5 },
      ],
    };
    expect(summarizeCleanupPlan(plan)).toEqual({ groupCount: 2, filesAffected: 3, bytesReclaimable: 25 });
    expect(JSON.parse(serializeCleanupPlan(plan))).toEqual([
      { keeper: "/k1", targets: ["/t1", "/t2"] },
      { keeper: "/k2", targets: ["/t3"] },
    ]);
    expect(serializeCleanupPlan({ groups: [] })).toBe("[]");
  });

  it("lists the custom extensions and the move folder in the summary", () => {
    const plan = buildDuplicateCleanupPlan([group(file("/a.jpg", 1, 1), file("/b.jpg", 1, 2))], "move", "custom", ".JPG; png", 0);
    expect(cleanupSummaryItems({ action: "move", scope: "custom", customText: ".JPG; png", minSizeMb: 0, moveFolder: " /keep " }, plan)).toEqual([
      { text: "1 file will be moved" },
      { text: "1 duplicate group affected" },
      { text: "Include custom extensions: jpg, png" },
      { text: "Move duplicates" },
      { text: "The newest copy in each group will be kept." },
      { text: "Move duplicates to /keep" },
      { text: "Files will be permanently changed. This cannot be undone.", tone: "issue" },
    ]);
  });

  it.each([
    ["custom without an extension", "delete", "", "custom", " ; ", "Enter at least one file extension."],
    ["move without a folder", "move", "  ", "all", "", "Choose a folder to move duplicates into."],
    ["no plan", "delete", "", "all", "", "No duplicate files match your current filters."],
  ])("refuses the step: %s", (_name, action, folder, scope, custom, message) => {
    const plan = _name === "no plan" ? undefined : buildDuplicateCleanupPlan([pngAndTxt], action, scope, custom, 0);
    expect(validateDuplicateFinderCleanupStep(action, folder, plan, scope, custom)).toEqual({ ok: false, message });
  });
});

describe("the duplicate clean-up screens", () => {
  let page: StartedPage;
  afterEach(() => {
    page?.controller.dispose();
    document.body.innerHTML = "";
  });
  const wizard = () => getToolWizardState<TestRecord>(page.controller.state, "duplicate_file_finder");
  const click = (selector: string) => page.root.querySelector<HTMLElement>(selector)!.click();
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  async function open(overrides: Partial<DuplicateFinderState>) {
    page = await startedPage({ slots: pageSlots });
    const scan = mapRunResultToDuplicateScanResult(
      result({ duplicate_group_count: 1, duplicate_files_affected: 1, bytes_reclaimable: 3 * MB, scan_groups: [pngAndTxt] }),
    );
    page.controller.update((state) =>
      withToolWizardState(state, "duplicate_file_finder", {
        ...toolRecord("duplicate_file_finder"),
        activeStep: "destination",
        duplicateScanResult: scan as unknown as DuplicateFinderState["duplicateScanResult"],
        ...overrides,
      }),
    );
    page.controller.openTool("duplicate_file_finder");
  }

  it("a change after Cancel withdraws the acceptance; Yes, continue sends the plan", async () => {
    await open({});
    click('[data-action="wizard-next"]');
    await settle();
    expect(wizard().duplicateConfirmOpen).toBe(true);
    expect(page.root.querySelector('[role="dialog"]')!.textContent).toContain("1 file will be deleted");
    click('[data-action="cancel-duplicate-confirm"]');
    expect(wizard()).toMatchObject({ duplicateConfirmOpen: false, duplicateConfirmAccepted: false });

    page.controller.update((state) => withToolWizardState(state, "duplicate_file_finder", { ...wizard(), duplicateConfirmAccepted: true }));
    click('[data-action="choose-duplicate-action"][data-duplicate-action="keep_oldest"]');
    expect(wizard().duplicateConfirmAccepted).toBe(false);
    click('[data-action="wizard-next"]');
    await settle();
    expect(page.fake.calls.some((call) => call.name === "start_job")).toBe(false);
    expect(wizard().duplicateConfirmOpen).toBe(true);

    page.fake.answer("start_job", { job_id: 1, tool_id: "duplicate_file_finder", state: "running", progress: 0, message: "" });
    click('[data-action="accept-duplicate-confirm"]');
    await settle();
    const request = (page.fake.calls.find((call) => call.name === "start_job")!.args as { request: StartJobRequest }).request;
    expect(request.options).toEqual({
      compare_method: "content_hash",
      action: "keep_oldest",
      move_folder: "",
      apply_plan_json: JSON.stringify([{ keeper: "/a/photo.png", targets: ["/b/photo.txt"] }]),
    });
    expect(wizard().activeStep).toBe("running");
  });

  it("a 5 MB minimum disables Run cleanup with its reason and the overlay never opens", async () => {
    await open({});
    const minimum = page.root.querySelector<HTMLInputElement>("#duplicate-min-size-duplicate_file_finder")!;
    minimum.value = "5";
    minimum.dispatchEvent(new Event("change", { bubbles: true }));
    const next = page.root.querySelector<HTMLElement>('[data-action="wizard-next"]')!;
    expect(next.getAttribute("aria-disabled")).toBe("true");
    expect(next.dataset.tooltip).toBe("No duplicate files match your current filters.");
    expect(page.root.querySelector(".app-tool-live-figure")!.textContent).toBe("0 files will be deleted · 0 B freed");
    next.click();
    await settle();
    expect(wizard().duplicateConfirmOpen).toBe(false);
  });
});
