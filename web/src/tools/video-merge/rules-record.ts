// The tool's own fields of its records.
import type { CombineOrderRecord } from "../../domain/combine-order";
import type { ToolState } from "../../domain/wizard-state";

// The transitions between clips: one for all gaps, or one per gap.
export interface VideoMergeRecord {
  mergeTransitionMode: "same" | "different";
  mergeUniformTransition: "none" | "fade" | "dissolve" | "slide" | "wipe";
  mergeUniformDuration: number;
  mergeGapTransitions: string[];
  mergeGapDurations: number[];
}

export type VideoMergeState = ToolState<CombineOrderRecord & VideoMergeRecord>;
