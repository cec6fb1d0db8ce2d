import { afterEach, describe, expect, it } from "vitest";
import type { RunResult, StartJobRequest } from "../../api/types";
import { withToolWizardState } from "../../domain/app-state";
import { buildStartJobRequest, nextWizardFromJob } from "../../actions/app-wizard-logic";
import { pageSlots } from "../../page-slots";
import { startedPage, type StartedPage } from "../../testing/started-page";
import {
  buildTempCleanupPlan,
  defaultTempSelection,
  mapRunResultToTempScanResult,
  tempConfirmSnapshot,
  tempScanWarningText,
  validateTempCleanupStep,
  type TempScanResult,
} from "./rules";
import { getToolWizardState } from "../../domain/wizard";
import type { TempCleanerState } from "./rules-record";
import { type TestRecord, toolRecord } from "../../testing/tool-records";

function result(payload: Record<string, unknown> | null): RunResult {
  return { ok: true, cancelled: false, message: "", summary: "", output_path: "", output_count: 0, bytes_before: 0, bytes_after: 0, temp_files_cleaner: payload };
}

const category = (id: string, size_bytes: number, extra: Record<string, unknown> = {}) => ({
  id,
  label: id,
  description: "",
  path: `/roots/${id}`,
  root_paths: [`/roots/${id}`],
  size_bytes,
  accessible: true,
  folders: [],
  ...extra,
});

const scanOf = (...categories: Array<Record<string, unknown>>): TempScanResult =>
  mapRunResultToTempScanResult(result({ total_bytes: 100, categories }))!;

const record = (overrides: Partial<TempCleanerState> = {}): TempCleanerState => ({
  ...toolRecord("temp_files_cleaner"),
  ...overrides,
});

describe("the page's copy of a temporary files scan", () => {
  it("is empty without a payload and fills missing parts", () => {
    expect(mapRunResultToTempScanResult(result(null))).toBeUndefined();
    const scan = mapRunResultToTempScanResult(
      result({ total_bytes: 3, categories: [{ id: "user_temp", path: "/t", size_bytes: 3, accessible: true }, { id: "system_temp", path: "" }] }),
    )!;
    expect(scan.walk_budget_hit).toBe(false);
    expect(scan.skipped_categories).toEqual([]);
    expect(scan.categories.map((item) => [item.root_paths, item.folders])).toEqual([
      [["/t"], []],
      [[], []],
    ]);
  });

  it("selects the accessible categories with bytes, in result order", () => {
    const scan = scanOf(category("app_caches", 5), category("user_temp", 0), category("browser_cache", 9, { accessible: false }), category("system_temp", 2));
    expect(defaultTempSelection(scan)).toEqual(["app_caches", "system_temp"]);
  });

  it("a finished scan lands on the summary with the default selection", () => {
    const payload = { total_bytes: 7, categories: [category("user_temp", 7), category("app_caches", 0)] };
    const next = nextWizardFromJob(record({ activeStep: "running" }), {
      job_id: 1,
      tool_id: "temp_files_cleaner",
      state: "finished",
      progress: 1,
      message: "",
      result: result(payload),
    } as never, true);
    expect(next).toMatchObject({ activeStep: "options", tempCleanupSelection: ["user_temp"] });
  });

  it.each([
    [
      { skipped: ["browser_cache", "system_temp", "user_temp"], walk: true },
      "3 categories were skipped because they could not be accessed: Browser caches, System temp folder, User temp folder. Scan stopped early because the folder walk limit was reached.",
    ],
    // A protected root lists its category twice: still one category, named once.
    [{ skipped: ["system_temp", "system_temp"], walk: false }, "1 category was skipped because it could not be accessed: System temp folder."],
    [{ skipped: ["app_caches"], walk: false }, "1 category was skipped because it could not be accessed: Caches of my apps."],
    [{ skipped: ["mystery"], walk: false }, "1 category was skipped because it could not be accessed: mystery."],
    // The folders whose reading failed, as the core names them.
    [
      { skipped: ["app_caches"], walk: false, unreadable: ["/c/thumbnails (Permission denied)", "/c/mesa (Input/output error)"] },
      "1 category was skipped because it could not be accessed: Caches of my apps (/c/thumbnails (Permission denied), /c/mesa (Input/output error)).",
    ],
    [{ skipped: [], walk: false }, ""],
  ])("warns %j", (flags: { skipped: string[]; walk: boolean; unreadable?: string[] }, text) => {
    const categories = [category("app_caches", 0, { label: "Caches of my apps", accessible: false, unreadable_paths: flags.unreadable ?? [] })];
    const scan = mapRunResultToTempScanResult(result({ total_bytes: 0, categories, walk_budget_hit: flags.walk, skipped_categories: flags.skipped }))!;
    expect(tempScanWarningText(scan)).toBe(text);
  });
});

describe("the temporary files plan", () => {
  const scan = scanOf(
    category("user_temp", 40, { root_paths: ["/tmp/u", "/var/tmp/u"], root_ids: ["1:2", "1:3"] }),
    category("browser_cache", 25, { root_paths: [], path: "/c/browser" }),
    category("app_caches", 35, { root_paths: [], path: "  " }),
    category("system_temp", 0),
  );

  it("targets the whole root folders of the selected categories, in result order", () => {
    const plan = buildTempCleanupPlan(["browser_cache", "user_temp", "app_caches", "system_temp"], scan);
    expect(plan.targets).toEqual([
      { category_id: "user_temp", root_path: "/tmp/u", root_paths: ["/tmp/u", "/var/tmp/u"], root_ids: ["1:2", "1:3"] },
      { category_id: "browser_cache", root_path: "/c/browser", root_paths: ["/c/browser"], root_ids: [] },
    ]);
    expect(tempConfirmSnapshot(plan, scan)).toEqual({ categoryCount: 2, bytesReclaimable: 65 });
    expect(buildTempCleanupPlan(["user_temp"], undefined).targets).toEqual([]);
  });

  it.each([
    ["shallow scan", { tempScanPreset: "shallow" as const }, { action: "scan", scan_preset: "shallow", category_ids: "user_temp" }],
    [
      "clean-up of the plan's categories",
      { tempJobPhase: "cleanup" as const, tempCleanupSelection: ["browser_cache", "user_temp"], tempScanResult: scan as never },
      {
        action: "cleanup",
        scan_preset: "normal",
        category_ids: "user_temp,browser_cache",
        apply_plan_json: JSON.stringify([
          { category_id: "user_temp", root_path: "/tmp/u", root_paths: ["/tmp/u", "/var/tmp/u"], root_ids: ["1:2", "1:3"] },
          { category_id: "browser_cache", root_path: "/c/browser", root_paths: ["/c/browser"], root_ids: [] },
        ]),
      },
    ],
  ])("the %s request", (_name, overrides, options) => {
    const request = buildStartJobRequest("temp_files_cleaner", record(overrides));
    expect(request).toEqual({ tool_id: "temp_files_cleaner", inputs: [], urls: [], dry_run: false, options });
  });

  it.each([
    ["no scan", undefined, [], "Run a scan before cleaning up."],
    ["nothing selected", scan, [], "Choose at least one category to clean up."],
    ["a category without folders", scan, ["app_caches"], "Choose at least one category to clean up."],
  ])("refuses the clean-up step: %s", (_name, given, selection, message) => {
    expect(validateTempCleanupStep(given, buildTempCleanupPlan(selection, given))).toEqual({ ok: false, message });
  });
});

describe("the temporary files screens", () => {
  let page: StartedPage;
  afterEach(() => {
    page?.controller.dispose();
    document.body.innerHTML = "";
  });
  const wizard = () => getToolWizardState<TestRecord>(page.controller.state, "temp_files_cleaner");
  const click = (selector: string) => page.root.querySelector<HTMLElement>(selector)!.click();

  it("Clean on one row replaces the selection and opens the confirmation with its scanned size", async () => {
    page = await startedPage({ slots: pageSlots });
    const scan = scanOf(category("user_temp", 2048), category("browser_cache", 1024), category("app_caches", 4096));
    page.controller.update((state) =>
      withToolWizardState(state, "temp_files_cleaner", record({ activeStep: "destination", tempScanResult: scan as never, tempCleanupSelection: ["user_temp", "browser_cache"] })),
    );
    page.controller.openTool("temp_files_cleaner");
    expect(page.root.querySelector(".app-step-heading .title")!.textContent).toBe("2 categories selected · 3.0 KB reclaimable");
    click('[data-action="clean-temp-category"][data-category-id="app_caches"]');
    expect(wizard()).toMatchObject({ tempCleanupSelection: ["app_caches"], tempConfirmOpen: true, tempConfirmSnapshot: { categoryCount: 1, bytesReclaimable: 4096 } });
    const dialog = page.root.querySelector('[role="dialog"]')!.textContent!;
    expect(dialog).toContain("1 category will be cleaned");
    expect(dialog).toContain("4.0 KB can be reclaimed");
    page.fake.answer("start_job", { job_id: 1, tool_id: "temp_files_cleaner", state: "running", progress: 0, message: "" });
    click('[data-action="accept-temp-confirm"]');
    await new Promise((resolve) => setTimeout(resolve, 0));
    const request = (page.fake.calls.find((call) => call.name === "start_job")!.args as { request: StartJobRequest }).request;
    expect(request.options?.category_ids).toBe("app_caches");
    expect(wizard().tempJobPhase).toBe("cleanup");
  });

  it("Unselect all disables Run cleanup; Select all brings back the default selection", async () => {
    page = await startedPage({ slots: pageSlots });
    const scan = scanOf(category("user_temp", 2048), category("browser_cache", 0));
    page.controller.update((state) =>
      withToolWizardState(state, "temp_files_cleaner", record({ activeStep: "destination", tempScanResult: scan as never, tempCleanupSelection: ["user_temp"], tempConfirmAccepted: true })),
    );
    page.controller.openTool("temp_files_cleaner");
    click('[data-action="temp-unselect-all"]');
    expect(wizard()).toMatchObject({ tempCleanupSelection: [], tempConfirmAccepted: false });
    const next = page.root.querySelector<HTMLElement>('[data-action="wizard-next"]')!;
    expect(next.dataset.tooltip).toBe("Choose at least one category to clean up.");
    click('[data-action="temp-select-all"]');
    expect(wizard().tempCleanupSelection).toEqual(["user_temp"]);
  });
});
