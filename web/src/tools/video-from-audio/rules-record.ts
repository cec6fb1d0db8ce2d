// The tool's own fields of its records.
import type { ToolState } from "../../domain/wizard-state";

export interface VideoFromAudioRecord {
  visualOrderPaths: string[];
  // Paths the user took out of the visual order; a sync never brings them back.
  visualOrderExcludedPaths: string[];
  // Visual entries already seen by the last sync; a later one may bring a removed path back.
  visualKnownEntryIds: string[];
  visualOrderMode: "folder" | "manual";
  visualAdvancedOpen: boolean;
  visualHasFolderInput: boolean;
  imageDurationSeconds: number;
  transition: string;
  transitionDurationSeconds: number;
  // The transition length field as typed, until Done or leaving the step reads it.
  transitionDurationDraft?: string;
  loopWarning?: string;
}

export type VideoFromAudioState = ToolState<VideoFromAudioRecord>;
