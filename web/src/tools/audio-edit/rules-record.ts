// The tool's own fields of its records.
import type { EditTemplateRecord, ScreenRecord, ToolState } from "../../domain/wizard-state";

export interface AudioEditRecord {
  audioEditOperations: ScreenRecord[];
  audioEditUseCustomSequence: boolean;
  audioEditSequenceOverlayOpen: boolean;
  audioEditExpandedOperationIndex?: number;
  audioEditFavoriteKinds: string[];
  audioEditCatalogSearch: string;
  audioEditTemplates: EditTemplateRecord[];
}

export type AudioEditState = ToolState<AudioEditRecord>;
