// The duplicate finder's rules without markup: the page's model of a scan, scopes and
// extensions, the clean-up plan built from the scan, its summary, and the step's validation.
import type { RunResult } from "../../api/types";
import { plural } from "../../domain/format";
import { VIDEO_INPUT_EXTENSIONS } from "../../domain/wizard-config";
import type { DuplicateFinderState } from "./rules-record";

export type DuplicateFileScope = "images" | "videos" | "all" | "custom";
export type DuplicateAction = "delete" | "move" | "keep_newest" | "keep_oldest";

export interface DuplicateScanFile {
  path: string;
  size_bytes: number;
  modified_ms: number;
  extension: string;
}

export interface DuplicateScanGroup {
  files: DuplicateScanFile[];
}

export interface DuplicateScanResult {
  group_count: number;
  duplicate_file_count: number;
  bytes_reclaimable: number;
  groups: DuplicateScanGroup[];
  walk_budget_hit: boolean;
  matched_cap_hit: boolean;
  skipped_folder_names: string[];
}

export interface DuplicateCleanupPlanGroup {
  keeper: string;
  targets: string[];
  size_bytes: number;
}

export interface DuplicateCleanupPlan {
  groups: DuplicateCleanupPlanGroup[];
}

export interface DuplicateConfirmSnapshot {
  groupCount: number;
  filesAffected: number;
  bytesReclaimable: number;
}

export interface DuplicateSummaryItem {
  text: string;
  tone?: "issue";
}

export interface DuplicateCleanupChoices {
  action: string;
  scope: string;
  customText: string;
  minSizeMb: number;
  moveFolder: string;
}

export const IMAGE_INPUT_EXTENSIONS = ["bmp", "gif", "heic", "heif", "jpeg", "jpg", "png", "raw", "svg", "tif", "tiff", "webp"];
export { VIDEO_INPUT_EXTENSIONS };

export const DUPLICATE_FILE_SCOPES: ReadonlyArray<{ id: DuplicateFileScope; label: string; text: string }> = [
  { id: "images", label: "Images only", text: "Common photo and image formats." },
  { id: "videos", label: "Videos only", text: "Common video formats." },
  { id: "all", label: "All files", text: "Every duplicate file from the scan." },
  { id: "custom", label: "Custom extensions", text: "Limit cleanup to extensions you specify." },
];

const actionTexts: Readonly<Record<DuplicateAction, { label: string; description?: string; keeperRule: string }>> = {
  delete: {
    label: "Delete duplicates",
    description: "Remove extra copies and keep the newest file in each group.",
    keeperRule: "The newest copy in each group will be kept.",
  },
  move: {
    label: "Move duplicates",
    description: "Move extra copies into a folder you choose.",
    keeperRule: "The newest copy in each group will be kept.",
  },
  keep_oldest: {
    label: "Keep oldest",
    description: "Delete newer copies and keep the earliest modified file.",
    keeperRule: "The oldest copy in each group will be kept.",
  },
  keep_newest: { label: "Keep newest", keeperRule: "The newest copy in each group will be kept." },
};

// The actions the list offers, in order.
export const DUPLICATE_ACTION_CHOICES: ReadonlyArray<{ id: DuplicateAction; label: string; description: string }> = (
  ["delete", "move", "keep_oldest"] as const
).map((id) => ({ id, label: actionTexts[id].label, description: actionTexts[id].description ?? "" }));

const actionOf = (action: string): DuplicateAction => (Object.hasOwn(actionTexts, action) ? (action as DuplicateAction) : "delete");

export function duplicateFileScopeLabel(scope: string): string {
  return DUPLICATE_FILE_SCOPES.find((item) => item.id === scope)?.label ?? "All files";
}

export function duplicateActionLabel(action: string): string {
  return actionTexts[actionOf(action)].label;
}

export function duplicateKeeperRuleText(action: string): string {
  return actionTexts[actionOf(action)].keeperRule;
}

// The list entry shown below the action list: the chosen one, else the first.
export function shownDuplicateActionChoice(action: string): { id: DuplicateAction; label: string; description: string } {
  return DUPLICATE_ACTION_CHOICES.find((item) => item.id === action) ?? DUPLICATE_ACTION_CHOICES[0];
}

export const duplicateActionPrimaryLabel = (): string => "Run cleanup";
export const duplicateActionVerb = (action: string): string => (action === "move" ? "moved" : "deleted");

const numberOr = (value: unknown, fallback: number) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);
const textOr = (value: unknown) => (typeof value === "string" ? value : "");

export function fileExtensionFromPath(path: string): string {
  const name = path.split(/[/\\]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1).toLowerCase();
}

function mapFile(raw: unknown): DuplicateScanFile {
  const file = (raw ?? {}) as Record<string, unknown>;
  const path = textOr(file.path);
  return {
    path,
    size_bytes: numberOr(file.size_bytes, 0),
    modified_ms: numberOr(file.modified_ms, 0),
    extension: textOr(file.extension) || fileExtensionFromPath(path),
  };
}

export function mapRunResultToDuplicateScanResult(result: RunResult | undefined): DuplicateScanResult | undefined {
  const payload = result?.duplicate_finder;
  if (!payload || typeof payload !== "object") {
    return undefined;
  }
  const groups = Array.isArray(payload.scan_groups) ? payload.scan_groups : [];
  return {
    group_count: numberOr(payload.duplicate_group_count, 0),
    duplicate_file_count: numberOr(payload.duplicate_files_affected, 0),
    bytes_reclaimable: numberOr(payload.bytes_reclaimable, 0),
    groups: groups.map((group) => {
      const files = (group as { files?: unknown }).files;
      return { files: Array.isArray(files) ? files.map(mapFile) : [] };
    }),
    walk_budget_hit: payload.walk_budget_hit === true,
    matched_cap_hit: payload.matched_cap_hit === true,
    skipped_folder_names: Array.isArray(result.skipped_file_names) ? result.skipped_file_names.map(String) : [],
  };
}

export function parseCustomExtensions(text: string): string[] {
  return text
    .split(/[,;\s]+/)
    .map((piece) => piece.trim().replace(/^\./, "").toLowerCase())
    .filter((piece) => piece !== "");
}

export function duplicateFinderScopeExtensions(scope: string, customText: string): string[] {
  switch (scope) {
    case "images":
      return IMAGE_INPUT_EXTENSIONS;
    case "videos":
      return VIDEO_INPUT_EXTENSIONS;
    case "custom":
      return parseCustomExtensions(customText);
    default:
      return [];
  }
}

const minimumBytes = (minSizeMb: number) => Math.max(Number.isFinite(minSizeMb) ? minSizeMb : 0, 0) * 1024 * 1024;

// Matching is decided once per scope, not once per file.
function scopeMatcher(scope: string, customText: string): (file: DuplicateScanFile) => boolean {
  if (scope === "all") {
    return () => true;
  }
  const extensions = new Set(duplicateFinderScopeExtensions(scope, customText));
  return (file) => extensions.has(file.extension || fileExtensionFromPath(file.path));
}

// Ties of equal times go to the path first in the default locale's order.
const pathCollator = new Intl.Collator();
export type PathCompare = (a: string, b: string) => number;

export function chooseDuplicateKeeper(
  files: readonly DuplicateScanFile[],
  action: string,
  compare: PathCompare = pathCollator.compare,
): DuplicateScanFile | undefined {
  const oldest = action === "keep_oldest";
  let keeper: DuplicateScanFile | undefined;
  for (const file of files) {
    if (!keeper) {
      keeper = file;
      continue;
    }
    const later = file.modified_ms > keeper.modified_ms;
    const earlier = file.modified_ms < keeper.modified_ms;
    if ((oldest ? earlier : later) || (!later && !earlier && compare(file.path, keeper.path) < 0)) {
      keeper = file;
    }
  }
  return keeper;
}

export function buildDuplicateCleanupPlan(
  groups: readonly DuplicateScanGroup[],
  action: string,
  scope: string,
  customText: string,
  minSizeMb: number,
  compare: PathCompare = pathCollator.compare,
): DuplicateCleanupPlan {
  const minimum = minimumBytes(minSizeMb);
  const matches = scopeMatcher(scope, customText);
  const planGroups: DuplicateCleanupPlanGroup[] = [];
  for (const group of groups) {
    if (!group.files.some((file) => file.size_bytes >= minimum && matches(file))) {
      continue;
    }
    const keeper = chooseDuplicateKeeper(group.files, action, compare);
    if (!keeper) {
      continue;
    }
    const targets = group.files
      .filter((file) => file.path !== keeper.path && file.size_bytes >= minimum && matches(file))
      .map((file) => file.path);
    if (targets.length > 0) {
      planGroups.push({ keeper: keeper.path, targets, size_bytes: keeper.size_bytes });
    }
  }
  return { groups: planGroups };
}

export function summarizeCleanupPlan(plan: DuplicateCleanupPlan): DuplicateConfirmSnapshot {
  let filesAffected = 0;
  let bytesReclaimable = 0;
  for (const group of plan.groups) {
    filesAffected += group.targets.length;
    bytesReclaimable += group.size_bytes * group.targets.length;
  }
  return { groupCount: plan.groups.length, filesAffected, bytesReclaimable };
}

export function serializeCleanupPlan(plan: DuplicateCleanupPlan): string {
  return JSON.stringify(plan.groups.map((group) => ({ keeper: group.keeper, targets: group.targets })));
}

export function cleanupSummaryItems(choices: DuplicateCleanupChoices, plan: DuplicateCleanupPlan): DuplicateSummaryItem[] {
  const snapshot = summarizeCleanupPlan(plan);
  const items: DuplicateSummaryItem[] = [
    { text: `${plural(snapshot.filesAffected, "file")} will be ${duplicateActionVerb(choices.action)}` },
    { text: `${plural(snapshot.groupCount, "duplicate group")} affected` },
  ];
  let include = `Include ${duplicateFileScopeLabel(choices.scope).toLowerCase()}`;
  if (choices.scope === "custom" && choices.customText.trim() !== "") {
    include += `: ${parseCustomExtensions(choices.customText).join(", ")}`;
  }
  items.push({ text: include });
  if (choices.minSizeMb > 0) {
    items.push({ text: `Files bigger than ${choices.minSizeMb} MB` });
  }
  items.push({ text: duplicateActionLabel(choices.action) }, { text: duplicateKeeperRuleText(choices.action) });
  if (choices.action === "move" && choices.moveFolder.trim() !== "") {
    items.push({ text: `Move duplicates to ${choices.moveFolder.trim()}` });
  }
  items.push({ text: "Files will be permanently changed. This cannot be undone.", tone: "issue" });
  return items;
}

export function validateDuplicateFinderCleanupStep(
  action: string,
  moveFolder: string,
  plan: DuplicateCleanupPlan | undefined,
  scope: string,
  customText: string,
): { ok: boolean; message: string } {
  if (scope === "custom" && parseCustomExtensions(customText).length === 0) {
    return { ok: false, message: "Enter at least one file extension." };
  }
  if (action === "move" && moveFolder.trim() === "") {
    return { ok: false, message: "Choose a folder to move duplicates into." };
  }
  if (!plan || plan.groups.length === 0 || summarizeCleanupPlan(plan).filesAffected === 0) {
    return { ok: false, message: "No duplicate files match your current filters." };
  }
  return { ok: true, message: "" };
}

// The banner over the scan summary; empty when nothing applies.
export function duplicateScanWarningText(result: DuplicateScanResult): string {
  const warnings: string[] = [];
  const skipped = result.skipped_folder_names.length;
  if (skipped > 0) {
    warnings.push(`${skipped} ${skipped === 1 ? "folder" : "folders"} could not be scanned and ${skipped === 1 ? "was" : "were"} skipped.`);
  }
  if (result.walk_budget_hit) {
    warnings.push("Scan stopped early because the folder walk limit was reached.");
  }
  if (result.matched_cap_hit) {
    warnings.push("Some matching files were skipped because the scan limit was reached.");
  }
  return warnings.join(" ");
}

// The minimum size field: a decimal number; anything else or below 0 counts as 0.
export function readMinSizeMb(text: string): number {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) && value > 0 ? value : 0;
}

export function duplicateScanResultOf(record: DuplicateFinderState): DuplicateScanResult | undefined {
  return record.duplicateScanResult as unknown as DuplicateScanResult | undefined;
}

export function duplicateChoicesOf(record: DuplicateFinderState): DuplicateCleanupChoices {
  return {
    action: record.duplicateAction,
    scope: record.duplicateFileScope,
    customText: record.duplicateCustomExtensions,
    minSizeMb: record.duplicateMinSizeMb,
    moveFolder: record.duplicateMoveFolder,
  };
}

// One render asks for the plan several times (step body, summary, validation, hint); the last
// one is kept for the same scan and choices.
let lastPlan: { scan: DuplicateScanResult; key: string; plan: DuplicateCleanupPlan } | undefined;

export function duplicatePlanOf(record: DuplicateFinderState): DuplicateCleanupPlan | undefined {
  const scan = duplicateScanResultOf(record);
  if (!scan) {
    return undefined;
  }
  const choices = duplicateChoicesOf(record);
  const key = JSON.stringify([choices.action, choices.scope, choices.customText, choices.minSizeMb]);
  if (lastPlan?.scan !== scan || lastPlan.key !== key) {
    lastPlan = { scan, key, plan: buildDuplicateCleanupPlan(scan.groups, choices.action, choices.scope, choices.customText, choices.minSizeMb) };
  }
  return lastPlan.plan;
}

export function duplicateCleanupSnapshot(record: DuplicateFinderState): DuplicateConfirmSnapshot | undefined {
  const plan = duplicatePlanOf(record);
  return plan ? summarizeCleanupPlan(plan) : undefined;
}

export function duplicateCleanupValidation(record: DuplicateFinderState): { ok: boolean; message: string } {
  return validateDuplicateFinderCleanupStep(
    record.duplicateAction,
    record.duplicateMoveFolder,
    duplicatePlanOf(record),
    record.duplicateFileScope,
    record.duplicateCustomExtensions,
  );
}
