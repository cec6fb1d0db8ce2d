// The tool's own fields of its records.
import type { ScreenRecord, ToolState } from "../../domain/wizard-state";

export interface DuplicateFinderRecord {
  duplicateJobPhase: "scan" | "cleanup";
  duplicateScanResult?: ScreenRecord & { groups?: unknown[] };
  duplicateFileScope: string;
  duplicateCustomExtensions: string;
  duplicateMinSizeMb: number;
  duplicateGroupsExpanded: boolean;
  duplicateAction: string;
  duplicateMoveFolder: string;
  duplicateConfirmOpen: boolean;
  duplicateConfirmAccepted: boolean;
  duplicateConfirmSnapshot?: ScreenRecord;
}

export type DuplicateFinderState = ToolState<DuplicateFinderRecord>;
