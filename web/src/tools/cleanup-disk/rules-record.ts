// The tool's own fields of its records.
import type { ScreenRecord, ToolState } from "../../domain/wizard-state";

export type CleanupScanPreset = "fast" | "balanced" | "deep";
export type CleanupJobPhase = "scan";

export interface CleanupDiskRecord {
  cleanupScanPreset: CleanupScanPreset;
  cleanupJobPhase: CleanupJobPhase;
  cleanupScanResult?: ScreenRecord;
  cleanupExtraRoots: string[];
  cleanupSessionBytesReclaimed: number;
  cleanupSessionActions: ScreenRecord[];
  cleanupConfirmOpen: boolean;
  cleanupConfirmTarget?: ScreenRecord;
  cleanupBigFilesExpanded: boolean;
  cleanupBigFoldersExpanded: boolean;
}

export type CleanupDiskState = ToolState<CleanupDiskRecord>;
