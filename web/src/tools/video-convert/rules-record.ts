// The tool's own fields of its records.
import type { ToolState } from "../../domain/wizard-state";

export interface VideoConvertRecord {
  videoConvertActiveGoal: number;
  videoConvertOutputFormat: "mp4" | "mkv" | "mov" | "webm" | "avi" | "gif" | "audio";
  videoConvertAdvancedOpen: boolean;
  videoConvertQualityTier: number;
  videoConvertResolution: "original" | "1080p" | "720p" | "480p";
  videoConvertFps: "original" | "60" | "30";
}

export type VideoConvertState = ToolState<VideoConvertRecord>;
