// The tool's own fields of its records.
import type { ToolState } from "../../domain/wizard-state";

export interface MediaDownloadRecord {
  safeFilenames: boolean;
  convertForCompatibility: boolean;
  mediaOutputDirectory: string;
  mediaUniqueSubstring: string;
  mediaDestinationOverlayOpen: boolean;
  mediaDefaultSaveFolder?: string;
  // The first link a resumed run starts from.
  resumeUrlIndex?: number;
}

export type MediaDownloadState = ToolState<MediaDownloadRecord>;
