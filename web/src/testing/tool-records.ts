// Tests: a fresh record of one tool as its wizard starts, with changes on top. Its type names
// every tool's fields, so a table of several tools' records stays plain; at run time a record
// holds the frame's fields and its own tool's only.
import { createToolWizardState } from "../domain/wizard";
import { getToolWizardConfig } from "../domain/wizard-config";
import type { ToolWizardState } from "../domain/wizard-state";
import type { CombineOrderRecord } from "../domain/combine-order";
import type { AudioConvertRecord } from "../tools/audio-convert/rules-record";
import type { AudioEditRecord } from "../tools/audio-edit/rules-record";
import type { CleanupDiskRecord } from "../tools/cleanup-disk/rules-record";
import type { DuplicateFinderRecord } from "../tools/duplicate-file-finder/rules-record";
import type { MediaDownloadRecord } from "../tools/media-download/rules-record";
import type { PdfCompressRecord } from "../tools/pdf-compress/rules-record";
import type { PdfPasswordRecord } from "../tools/pdf-password/rules-record";
import type { PdfSplitRecord } from "../tools/pdf-split/rules-record";
import type { TempCleanerRecord } from "../tools/temp-files-cleaner/rules-record";
import type { VideoConvertRecord } from "../tools/video-convert/rules-record";
import type { VideoEditRecord } from "../tools/video-edit/rules-record";
import type { VideoFromAudioRecord } from "../tools/video-from-audio/rules-record";
import type { VideoMergeRecord } from "../tools/video-merge/rules-record";

export type TestRecord = ToolWizardState &
  CombineOrderRecord &
  AudioConvertRecord &
  AudioEditRecord &
  CleanupDiskRecord &
  DuplicateFinderRecord &
  MediaDownloadRecord &
  PdfCompressRecord &
  PdfPasswordRecord &
  PdfSplitRecord &
  TempCleanerRecord &
  VideoConvertRecord &
  VideoEditRecord &
  VideoFromAudioRecord &
  VideoMergeRecord;

// `Own` names the fields of a tool not listed above, so a new tool's tests need no line here.
export function toolRecord<Own extends object = object>(
  toolId: string,
  change: Partial<TestRecord & Own> = {},
): TestRecord & Own {
  return { ...createToolWizardState(getToolWizardConfig(toolId)), ...change } as TestRecord & Own;
}
