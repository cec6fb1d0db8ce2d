// The page's tools, one entry per tool id; the composition hands the table down.
import type { WizardHooks } from "../domain/wizard-hooks";
import { cleanupDiskHooks } from "../ui/tools/cleanup-disk";
import { duplicateFinderHooks } from "../ui/tools/duplicate-finder";
import { mediaDownloadHooks } from "../ui/tools/media-download";
import { tempCleanerHooks } from "../ui/tools/temp-cleaner";
import {
  audioConvertHooks,
  audioEditHooks,
  videoConvertHooks,
  videoEditHooks,
  videoFromAudioHooks,
  videoMergeHooks,
} from "../ui/tools/media-hooks";
import { pdfCombineProfile } from "../domain/combine-order";
import { combineOrderHooks } from "../ui/tools/combine-order";
import { pdfCompressHooks } from "../ui/tools/pdf-compress";
import { pdfPasswordHooks } from "../ui/tools/pdf-password";
import { pdfSplitHooks } from "../ui/tools/pdf-split";

export const toolHooks: Readonly<Record<string, WizardHooks>> = {
  media_download: mediaDownloadHooks,
  duplicate_file_finder: duplicateFinderHooks,
  cleanup_disk: cleanupDiskHooks,
  temp_files_cleaner: tempCleanerHooks,
  pdf_compress: pdfCompressHooks,
  pdf_merge: combineOrderHooks(pdfCombineProfile),
  pdf_split: pdfSplitHooks,
  pdf_password: pdfPasswordHooks,
  audio_convert: audioConvertHooks,
  audio_edit: audioEditHooks,
  video_convert: videoConvertHooks,
  video_edit: videoEditHooks,
  video_from_audio: videoFromAudioHooks,
  video_merge: videoMergeHooks,
};
