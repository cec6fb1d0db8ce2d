// Cleanup Disk's clean-up step: the session card and the big file and folder lists with their
// per-row buttons.
import {
  cleanupScanResultOf,
  cleanupSessionSummaryText,
  visibleCleanupFolders,
  type CleanupBigFile,
} from "./rules";
import { formatBytes } from "../../domain/format";
import { renderIcon } from "../../ui/icons";
import { html, type Markup } from "../../markup";
import { renderCleanupDiskConfirmOverlay } from "./screen-confirm";
import type { CleanupDiskState } from "./rules-record";

interface RowButton {
  action: string;
  label: string;
  icon: string;
  isDestructive?: boolean;
}

const fileButtons: RowButton[] = [
  { action: "reveal-cleanup-path", label: "Show in folder", icon: "folder-open" },
  { action: "delete-cleanup-file", label: "Delete file", icon: "trash-can", isDestructive: true },
];
const folderButtons: RowButton[] = [
  { action: "open-cleanup-folder", label: "Open folder", icon: "folder-open" },
  { action: "empty-cleanup-folder", label: "Empty folder", icon: "trash-can", isDestructive: true },
];

function renderRow(toolId: string, item: CleanupBigFile, buttons: RowButton[]): Markup {
  const controls = buttons.map(
    (button) =>
      html`<button type="button" class="button is-small is-ghost app-tool-icon-button" data-action="${button.action}" data-tool-id="${toolId}" data-focus-key="${button.action}:${item.path}"${button.isDestructive ? html` data-destructive` : ""} data-path="${item.path}" data-label="${item.label}" data-size="${String(item.size_bytes)}" aria-label="${button.label}: ${item.label}" title="${button.label}">${renderIcon(button.icon, 16)}</button>`,
  );
  return html`<li class="app-tool-row"><div class="app-tool-row-text"><p class="app-tool-row-label">${item.label}</p><p class="app-path">${item.path}</p></div><span class="app-tool-row-size">${formatBytes(item.size_bytes)}</span><div class="app-tool-row-buttons">${controls}</div></li>`;
}

function renderList(toolId: string, title: string, action: string, open: boolean, items: CleanupBigFile[], buttons: RowButton[]): Markup {
  const heading = html`<button type="button" class="button is-ghost app-tool-toggle" data-action="${action}" data-tool-id="${toolId}" data-focus-key="${action}:${toolId}" aria-expanded="${String(open)}">${renderIcon(open ? "chevron-down" : "chevron-right", 16)}<span>${title} (${items.length})</span></button>`;
  if (!open) {
    return html`<section class="app-tool-section">${heading}</section>`;
  }
  const body =
    items.length === 0
      ? html`<p class="app-tool-empty">Nothing found in this category.</p>`
      : html`<ul class="app-tool-rows">${items.map((item) => renderRow(toolId, item, buttons))}</ul>`;
  return html`<section class="app-tool-section">${heading}${body}</section>`;
}

export function renderCleanupDiskCleanupStep(record: CleanupDiskState): Markup {
  const toolId = record.toolId;
  const scan = cleanupScanResultOf(record);
  const files = scan?.big_files ?? [];
  const folders = scan ? visibleCleanupFolders(scan) : [];
  const session = cleanupSessionSummaryText(
    record.cleanupSessionBytesReclaimed,
    record.cleanupSessionActions as unknown as Parameters<typeof cleanupSessionSummaryText>[1],
  );
  const overlay = record.cleanupConfirmOpen ? renderCleanupDiskConfirmOverlay(record) : "";
  return html`<header class="app-step-heading"><h2 class="title is-5">Clean up large items</h2><p class="app-step-helper">Delete big files or empty large folders. Each action is permanent.</p></header><section class="box app-card app-tool-session"><h3 class="title is-6">This session</h3><p data-cleanup-session data-removal-report role="status" tabindex="-1">${session}</p></section>${renderList(toolId, "Big files", "toggle-cleanup-big-files", record.cleanupBigFilesExpanded, files, fileButtons)}${renderList(toolId, "Big folders", "toggle-cleanup-big-folders", record.cleanupBigFoldersExpanded, folders, folderButtons)}${overlay}`;
}
