// The page's tools, one line each; only the page's composition reads this list.
import type { ToolDefinition } from "../domain/tool-definition";
import { mediaDownloadTool } from "./media-download";
import { duplicateFinderTool } from "./duplicate-file-finder";
import { cleanupDiskTool } from "./cleanup-disk";
import { tempCleanerTool } from "./temp-files-cleaner";
import { pdfCompressTool } from "./pdf-compress";
import { pdfMergeTool } from "./pdf-merge";
import { pdfSplitTool } from "./pdf-split";
import { pdfPasswordTool } from "./pdf-password";
import { audioConvertTool } from "./audio-convert";
import { audioEditTool } from "./audio-edit";
import { videoConvertTool } from "./video-convert";
import { videoEditTool } from "./video-edit";
import { videoFromAudioTool } from "./video-from-audio";
import { videoMergeTool } from "./video-merge";

// In the catalogue's order: the sidebar lists each section's tools as they stand here.
export const pageTools: readonly ToolDefinition[] = [
  pdfCompressTool,
  pdfMergeTool,
  pdfSplitTool,
  pdfPasswordTool,
  audioConvertTool,
  audioEditTool,
  videoConvertTool,
  videoMergeTool,
  videoFromAudioTool,
  videoEditTool,
  mediaDownloadTool,
  duplicateFinderTool,
  tempCleanerTool,
  cleanupDiskTool,
];
