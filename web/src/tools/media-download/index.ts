import type { ToolDefinition } from "../../domain/tool-definition";
import { mediaDownloadActions } from "./actions";
import { mediaDownloadHooks } from "./screen";
import { mediaDownloadRun } from "./screen-run";

export const mediaDownloadTool: ToolDefinition = { id: "media_download", hooks: { ...mediaDownloadHooks, ...mediaDownloadRun }, actions: mediaDownloadActions };
