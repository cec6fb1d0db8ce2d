// The tool's own fields of its records.
import type { EditTemplateRecord, ScreenRecord, ToolState } from "../../domain/wizard-state";

export interface VideoEditRecord {
  videoEditOperations: ScreenRecord[];
  videoEditUseCustomSequence: boolean;
  videoEditSequenceOverlayOpen: boolean;
  videoEditExpandedOperationIndex?: number;
  videoEditFavoriteKinds: string[];
  videoEditCatalogSearch: string;
  videoEditTemplates: EditTemplateRecord[];
  videoEditResizeAdvanced: boolean;
  videoEditCropAdvanced: boolean;
  videoEditProbeRef?: { width: number; height: number };
}

export type VideoEditState = ToolState<VideoEditRecord>;
