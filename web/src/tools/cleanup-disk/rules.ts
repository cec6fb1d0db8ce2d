// Cleanup Disk rules without markup: the presets, the page's copy of a scan, its texts, and
// what a finished delete or empty does to the lists.
import type { CleanupDiskActionResult, RunResult } from "../../api/types";
import { formatBytes } from "../../domain/format";
import type { CleanupScanPreset } from "./rules-record";
import type { CleanupDiskState } from "./rules-record";
export type { CleanupScanPreset, CleanupJobPhase } from "./rules-record";

export type CleanupConfirmKind = "delete_file" | "empty_folder";

export interface CleanupBigFile {
  path: string;
  label: string;
  size_bytes: number;
}

export type CleanupBigFolder = CleanupBigFile;

export interface CleanupInsights {
  desktop_bytes: number;
  downloads_bytes: number;
  old_installer_bytes: number;
  old_installer_count: number;
  concentration_percent: number;
  concentration_folder_count: number;
}

export interface CleanupFailedLocation {
  path: string;
  reason: string;
  [key: string]: unknown;
}

export interface CleanupScanStats {
  locations_total: number;
  locations_scanned: number;
  failed_count: number;
  failed_locations: CleanupFailedLocation[];
  walk_budget_hit: boolean;
}

export interface CleanupScanResult {
  total_bytes: number;
  big_files: CleanupBigFile[];
  big_folders: CleanupBigFolder[];
  insights: CleanupInsights;
  scan_stats: CleanupScanStats;
}

export interface CleanupConfirmTarget {
  kind: CleanupConfirmKind;
  path: string;
  label: string;
  size_bytes: number;
}

export interface CleanupSessionAction {
  kind: CleanupConfirmKind;
  path: string;
  label: string;
  bytes_reclaimed: number;
}

export interface CleanupPresetOption {
  id: CleanupScanPreset;
  label: string;
  description: string;
  tag: string;
  depthPercent: number;
  badge?: string;
}

export const scanPresetOptions: readonly CleanupPresetOption[] = [
  { id: "fast", label: "Fast", description: "Desktop and Downloads only.", tag: "Quick look", depthPercent: 33 },
  {
    id: "balanced",
    label: "Balanced",
    description: "Common user folders plus application caches.",
    tag: "Standard scan",
    depthPercent: 66,
    badge: "Recommended",
  },
  {
    id: "deep",
    label: "Deep",
    description: "Your home folder, mounted drives, and any network folders you add.",
    tag: "Full scan",
    depthPercent: 100,
  },
];

export const cleanupDeepHint = "Add network folders here to include them in the deep scan.";
export const cleanupCommaRefusal = "A folder whose path contains a comma cannot be added.";
export const cleanupFailureFallback = "The cleanup could not finish.";
export const cleanupDiskDoneLabel = (): string => "I'm done cleaning";

const numberOr = (value: unknown, fallback: number) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);
const textOr = (value: unknown) => (typeof value === "string" ? value : "");
const objectOr = (value: unknown): Record<string, unknown> =>
  value !== null && typeof value === "object" ? (value as Record<string, unknown>) : {};

function mapItems(value: unknown): CleanupBigFile[] {
  return Array.isArray(value)
    ? value.map((item) => {
        const row = objectOr(item);
        return { path: textOr(row.path), label: textOr(row.label), size_bytes: numberOr(row.size_bytes, 0) };
      })
    : [];
}

export function mapRunResultToCleanupScanResult(result: RunResult | undefined): CleanupScanResult | undefined {
  const payload = result?.cleanup_disk;
  if (!payload || typeof payload !== "object") {
    return undefined;
  }
  const insights = objectOr(payload.insights);
  const stats = objectOr(payload.scan_stats);
  return {
    total_bytes: numberOr(payload.total_bytes, 0),
    big_files: mapItems(payload.big_files),
    big_folders: mapItems(payload.big_folders),
    insights: {
      desktop_bytes: numberOr(insights.desktop_bytes, 0),
      downloads_bytes: numberOr(insights.downloads_bytes, 0),
      old_installer_bytes: numberOr(insights.old_installer_bytes, 0),
      old_installer_count: numberOr(insights.old_installer_count, 0),
      concentration_percent: numberOr(insights.concentration_percent, 0),
      concentration_folder_count: numberOr(insights.concentration_folder_count, 5),
    },
    scan_stats: {
      locations_total: numberOr(stats.locations_total, 0),
      locations_scanned: numberOr(stats.locations_scanned, 0),
      failed_count: numberOr(stats.failed_count, 0),
      failed_locations: Array.isArray(stats.failed_locations)
        ? stats.failed_locations.map((item) => ({ ...objectOr(item), path: textOr(objectOr(item).path), reason: textOr(objectOr(item).reason) }))
        : [],
      walk_budget_hit: stats.walk_budget_hit === true,
    },
  };
}

export function cleanupScanWarningText(result: CleanupScanResult): string {
  const warnings: string[] = [];
  const failed = result.scan_stats.failed_count;
  if (failed > 0) {
    warnings.push(`${failed} location${failed === 1 ? "" : "s"} could not be scanned and ${failed === 1 ? "was" : "were"} skipped.`);
  }
  if (result.scan_stats.walk_budget_hit) {
    warnings.push("Scan stopped early because the folder walk limit was reached.");
  }
  return warnings.join(" ");
}

export function buildConcentrationSummary(insights: CleanupInsights): string {
  if (insights.concentration_percent <= 0 || insights.concentration_folder_count <= 0) {
    return "Scan complete. Review large files and folders below.";
  }
  return `About ${insights.concentration_percent}% of scanned data is in ${insights.concentration_folder_count} folders.`;
}

export function cleanupScannedLine(result: CleanupScanResult): string {
  const stats = result.scan_stats;
  const word = stats.locations_total === 1 ? "location" : "locations";
  return `Scanned ${stats.locations_scanned} of ${stats.locations_total} ${word} (${formatBytes(result.total_bytes)} total).`;
}

export function cleanupSessionSummaryText(bytesReclaimed: number, actions: readonly CleanupSessionAction[]): string {
  if (actions.length === 0) {
    return "You have not cleaned anything yet this session.";
  }
  return `You reclaimed ${formatBytes(bytesReclaimed)} from ${actions.length} action${actions.length === 1 ? "" : "s"} so far.`;
}

// The folder rows shown: only those with bytes left.
export function visibleCleanupFolders(result: CleanupScanResult): CleanupBigFolder[] {
  return result.big_folders.filter((folder) => folder.size_bytes > 0);
}

// The path lies below the folder (not the folder itself), by whole path components.
function isBelowFolder(folder: string, path: string): boolean {
  const prefix = folder.endsWith("/") ? folder : `${folder}/`;
  return path.length > prefix.length && path.startsWith(prefix);
}

export function applyCleanupActionToScanResult(result: CleanupScanResult, target: CleanupConfirmTarget): CleanupScanResult {
  if (target.kind === "delete_file") {
    return {
      ...result,
      big_files: result.big_files.filter((file) => file.path !== target.path),
      // Every listed folder that held the file is that much smaller.
      big_folders: result.big_folders.map((folder) =>
        isBelowFolder(folder.path, target.path) ? { ...folder, size_bytes: Math.max(0, folder.size_bytes - target.size_bytes) } : folder,
      ),
      total_bytes: Math.max(0, result.total_bytes - target.size_bytes),
    };
  }
  // The emptied folder and the rows inside it hold nothing now, the rows that hold it that much
  // less; the big files inside it are gone. The total stays as scanned.
  return {
    ...result,
    big_files: result.big_files.filter((file) => !isBelowFolder(target.path, file.path)),
    big_folders: result.big_folders.map((folder) => {
      if (folder.path === target.path || isBelowFolder(target.path, folder.path)) {
        return { ...folder, size_bytes: 0 };
      }
      return isBelowFolder(folder.path, target.path) ? { ...folder, size_bytes: Math.max(0, folder.size_bytes - target.size_bytes) } : folder;
    }),
  };
}

// A row's button: only with a path, a label and a whole size.
export function cleanupTargetFromRow(
  kind: CleanupConfirmKind,
  path: string | undefined,
  label: string | undefined,
  size: string | undefined,
): CleanupConfirmTarget | undefined {
  const bytes = Number(size);
  if (!path || !label || size === undefined || size.trim() === "" || !Number.isInteger(bytes)) {
    return undefined;
  }
  return { kind, path, label, size_bytes: bytes };
}

export function cleanupConfirmLines(target: CleanupConfirmTarget): Array<{ text: string; tone?: "issue" }> {
  const what = target.kind === "delete_file" ? "delete this file" : "empty this folder";
  return [
    { text: target.label },
    { text: `${formatBytes(target.size_bytes)} can be reclaimed` },
    { text: `This will permanently ${what}. This cannot be undone.`, tone: "issue" },
  ];
}

// The record after a command answered for the target: the lists changed, the overlay closed,
// the action counted.
export function recordAfterCleanupAction(
  record: CleanupDiskState,
  target: CleanupConfirmTarget,
  answer: CleanupDiskActionResult,
): CleanupDiskState {
  const scan = record.cleanupScanResult as unknown as CleanupScanResult | undefined;
  const bytes = numberOr(answer.bytes_reclaimed, 0);
  return {
    ...record,
    cleanupScanResult: scan ? (applyCleanupActionToScanResult(scan, target) as unknown as CleanupDiskState["cleanupScanResult"]) : undefined,
    cleanupConfirmOpen: false,
    cleanupConfirmTarget: undefined,
    cleanupSessionBytesReclaimed: record.cleanupSessionBytesReclaimed + bytes,
    cleanupSessionActions: [
      ...record.cleanupSessionActions,
      { kind: target.kind, path: target.path, label: target.label, bytes_reclaimed: bytes },
    ],
  };
}

// A network folder to add, or why not: the comma would split the list the core reads.
export function addCleanupExtraRoot(roots: readonly string[], folder: string): { roots: string[]; refused?: string } {
  if (folder.includes(",")) {
    return { roots: [...roots], refused: cleanupCommaRefusal };
  }
  return { roots: roots.includes(folder) ? [...roots] : [...roots, folder] };
}

export const cleanupScanResultOf = (record: CleanupDiskState) => record.cleanupScanResult as unknown as CleanupScanResult | undefined;
