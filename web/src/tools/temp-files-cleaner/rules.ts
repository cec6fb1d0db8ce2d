// The temporary files cleaner's rules without markup: presets, the page's copy of a scan, the
// default selection, the plan of whole root folders, the confirmation snapshot and the requests.
import type { RunResult } from "../../api/types";
import type { TempScanPreset } from "./rules-record";
import type { TempCleanerState } from "./rules-record";
export type { TempScanPreset, TempJobPhase } from "./rules-record";


export interface TempScanFolder {
  path: string;
  label: string;
  size_bytes: number;
}

export interface TempScanCategory {
  id: string;
  label: string;
  description: string;
  path: string;
  root_paths: string[];
  size_bytes: number;
  accessible: boolean;
  folders: TempScanFolder[];
  // Beside root_paths: each root's identity as scanned, which the clean-up checks again.
  root_ids: string[];
  // The roots whose reading failed, with the reason.
  unreadable_paths: string[];
}

export interface TempScanResult {
  total_bytes: number;
  categories: TempScanCategory[];
  walk_budget_hit: boolean;
  skipped_categories: string[];
}

export interface TempCleanupPlanEntry {
  category_id: string;
  root_path: string;
  root_paths: string[];
  root_ids: string[];
}

export interface TempCleanupPlan {
  targets: TempCleanupPlanEntry[];
}

export interface TempConfirmSnapshot {
  categoryCount: number;
  bytesReclaimable: number;
}

export interface TempCategoryDefinition {
  id: string;
  label: string;
  description: string;
}

export const TEMP_CATEGORY_DEFINITIONS: readonly TempCategoryDefinition[] = [
  { id: "user_temp", label: "User temp folder", description: "Temporary files created by apps for your user account." },
  { id: "system_temp", label: "System temp folder", description: "Shared system temporary storage. May require extra permissions." },
  { id: "browser_cache", label: "Browser caches", description: "Cached pages, images, and data from installed web browsers." },
  { id: "app_caches", label: "Application caches", description: "Cache data stored by apps in your user cache folder." },
  { id: "app_update_cache", label: "App update installers", description: "Downloaded Corvanthel update installers that are no longer needed." },
];

export interface TempPresetOption {
  id: TempScanPreset;
  label: string;
  tag: string;
  depthPercent: number;
  description: string;
  categories: string[];
  badge?: string;
}

export const TEMP_SCAN_PRESETS: readonly TempPresetOption[] = [
  { id: "shallow", label: "Fast", tag: "Fast scan", depthPercent: 33, description: "Quick scan of your user temp folder only.", categories: ["user_temp"] },
  {
    id: "normal",
    label: "Balanced",
    badge: "Recommended",
    tag: "Balanced depth",
    depthPercent: 66,
    description: "User temp, browser caches, and application caches.",
    categories: ["user_temp", "browser_cache", "app_caches"],
  },
  {
    id: "deep",
    label: "Deep",
    tag: "Full depth",
    depthPercent: 100,
    description: "Everything in Balanced plus system temp and app update installers.",
    categories: ["user_temp", "system_temp", "browser_cache", "app_caches", "app_update_cache"],
  },
];

export function tempPresetCategories(preset: string): string[] {
  return [...(TEMP_SCAN_PRESETS.find((item) => item.id === preset) ?? TEMP_SCAN_PRESETS[1]).categories];
}

const numberOr = (value: unknown, fallback: number) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);
const textOr = (value: unknown) => (typeof value === "string" ? value : "");
const objectOr = (value: unknown): Record<string, unknown> =>
  value !== null && typeof value === "object" ? (value as Record<string, unknown>) : {};

function mapCategory(raw: unknown): TempScanCategory {
  const category = objectOr(raw);
  const path = textOr(category.path);
  const roots = Array.isArray(category.root_paths) ? category.root_paths.map(String) : path === "" ? [] : [path];
  return {
    id: textOr(category.id),
    label: textOr(category.label),
    description: textOr(category.description),
    path,
    root_paths: roots,
    size_bytes: numberOr(category.size_bytes, 0),
    accessible: category.accessible === true,
    folders: Array.isArray(category.folders)
      ? category.folders.map((item) => {
          const folder = objectOr(item);
          return { path: textOr(folder.path), label: textOr(folder.label), size_bytes: numberOr(folder.size_bytes, 0) };
        })
      : [],
    root_ids: Array.isArray(category.root_ids) ? category.root_ids.map(String) : [],
    unreadable_paths: Array.isArray(category.unreadable_paths) ? category.unreadable_paths.map(String) : [],
  };
}

export function mapRunResultToTempScanResult(result: RunResult | undefined): TempScanResult | undefined {
  const payload = result?.temp_files_cleaner;
  if (!payload || typeof payload !== "object") {
    return undefined;
  }
  return {
    total_bytes: numberOr(payload.total_bytes, 0),
    categories: Array.isArray(payload.categories) ? payload.categories.map(mapCategory) : [],
    walk_budget_hit: payload.walk_budget_hit === true,
    skipped_categories: Array.isArray(payload.skipped_categories) ? payload.skipped_categories.map(String) : [],
  };
}

const hasBytes = (category: TempScanCategory) => category.accessible && category.size_bytes > 0;

export function defaultTempSelection(scan: TempScanResult | undefined): string[] {
  return (scan?.categories ?? []).filter(hasBytes).map((category) => category.id);
}

export function buildTempCleanupPlan(selection: readonly string[], scan: TempScanResult | undefined): TempCleanupPlan {
  const targets: TempCleanupPlanEntry[] = [];
  for (const category of scan?.categories ?? []) {
    if (!selection.includes(category.id) || !hasBytes(category)) {
      continue;
    }
    const folders = category.root_paths.length > 0 ? [...category.root_paths] : category.path.trim() !== "" ? [category.path] : [];
    if (folders.length > 0) {
      const ids = category.root_ids.length === folders.length ? [...category.root_ids] : [];
      targets.push({ category_id: category.id, root_path: folders[0], root_paths: folders, root_ids: ids });
    }
  }
  return { targets };
}

export function tempConfirmSnapshot(plan: TempCleanupPlan, scan: TempScanResult | undefined): TempConfirmSnapshot {
  const sizes = new Map((scan?.categories ?? []).map((category) => [category.id, category.size_bytes]));
  const bytes = plan.targets.reduce((sum, target) => sum + (sizes.get(target.category_id) ?? 0), 0);
  return { categoryCount: plan.targets.length, bytesReclaimable: bytes };
}

export const categoryWord = (count: number) => `categor${count === 1 ? "y" : "ies"}`;

export function tempScanWarningText(scan: TempScanResult): string {
  const warnings: string[] = [];
  // The core can list one category more than once (once per reason); each is named once.
  const labels = [...new Set(scan.skipped_categories)].map((id) => {
    const record = scan.categories.find((category) => category.id === id);
    const label = record?.label || TEMP_CATEGORY_DEFINITIONS.find((category) => category.id === id)?.label || id;
    // The folders whose reading failed, as the core names them.
    const unreadable = record?.unreadable_paths ?? [];
    return unreadable.length > 0 ? `${label} (${unreadable.join(", ")})` : label;
  });
  const skipped = labels.length;
  if (skipped > 0) {
    warnings.push(`${skipped} categor${skipped === 1 ? "y was" : "ies were"} skipped because ${skipped === 1 ? "it" : "they"} could not be accessed: ${labels.join(", ")}.`);
  }
  if (scan.walk_budget_hit) {
    warnings.push("Scan stopped early because the folder walk limit was reached.");
  }
  return warnings.join(" ");
}

export function tempScanOptions(preset: string): Record<string, string> {
  return { action: "scan", scan_preset: preset, category_ids: tempPresetCategories(preset).join(",") };
}

export function tempCleanupOptions(preset: string, plan: TempCleanupPlan): Record<string, string> {
  const ids: string[] = [];
  for (const target of plan.targets) {
    if (!ids.includes(target.category_id)) {
      ids.push(target.category_id);
    }
  }
  return {
    action: "cleanup",
    scan_preset: preset,
    category_ids: (ids.length > 0 ? ids : tempPresetCategories(preset)).join(","),
    apply_plan_json: JSON.stringify(
      plan.targets.map((target) => ({ category_id: target.category_id, root_path: target.root_path, root_paths: target.root_paths, root_ids: target.root_ids })),
    ),
  };
}

export function validateTempCleanupStep(scan: TempScanResult | undefined, plan: TempCleanupPlan): { ok: boolean; message: string } {
  if (!scan || scan.categories.length === 0) {
    return { ok: false, message: "Run a scan before cleaning up." };
  }
  if (plan.targets.length === 0) {
    return { ok: false, message: "Choose at least one category to clean up." };
  }
  return { ok: true, message: "" };
}

export const tempScanResultOf = (record: TempCleanerState) => record.tempScanResult as unknown as TempScanResult | undefined;

export function tempPlanOf(record: TempCleanerState): TempCleanupPlan {
  return buildTempCleanupPlan(record.tempCleanupSelection, tempScanResultOf(record));
}

export function tempJobOptions(record: TempCleanerState): Record<string, string> {
  return record.tempJobPhase === "scan" ? tempScanOptions(record.tempScanPreset) : tempCleanupOptions(record.tempScanPreset, tempPlanOf(record));
}
