import type { ToolDefinition } from "../../domain/tool-definition";
import { mediaDownloadHooks } from "../../ui/tools/media-download";

export const mediaDownloadTool: ToolDefinition = { id: "media_download", hooks: mediaDownloadHooks };
