// The tool's own fields of its records.
import type { ScreenRecord, ToolState } from "../../domain/wizard-state";

export type TempScanPreset = "shallow" | "normal" | "deep";
export type TempJobPhase = "scan" | "cleanup";

export interface TempCleanerRecord {
  tempScanPreset: TempScanPreset;
  tempJobPhase: TempJobPhase;
  tempScanResult?: ScreenRecord & { total_bytes?: number };
  tempExpandedCategories: Record<string, boolean>;
  tempCleanupSelection: string[];
  tempConfirmOpen: boolean;
  tempConfirmAccepted: boolean;
  tempConfirmSnapshot?: ScreenRecord;
}

export type TempCleanerState = ToolState<TempCleanerRecord>;
