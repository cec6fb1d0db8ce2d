import { mediaDownloadActions } from "./actions";
import type { ToolDefinition } from "../../domain/tool-definition";
import { mediaDownloadHooks } from "./screen";

export const mediaDownloadTool: ToolDefinition = { id: "media_download", hooks: mediaDownloadHooks, actions: mediaDownloadActions };
