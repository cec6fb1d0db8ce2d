// The tool's own fields of its records.
import type { ToolState } from "../../domain/wizard-state";

export interface AudioConvertRecord {
  audioConvertActiveGoal: number;
  audioConvertOutputFormat: "mp3" | "aac" | "flac" | "ogg" | "wav";
  audioConvertCustomOverlayOpen: boolean;
  audioConvertMp3QualityTier: number;
  audioConvertMp3Bitrate: string;
  audioConvertMp3Channels: string;
}

export type AudioConvertState = ToolState<AudioConvertRecord>;
