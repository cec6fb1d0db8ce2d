// Cleanup Disk's confirmation of one delete or empty.
import { cleanupConfirmLines, type CleanupConfirmTarget } from "./rules";
import { html, type Markup } from "../../markup";
import { renderConfirmShell, renderSummaryList } from "../../ui/tools/housekeeping-parts";
import type { CleanupDiskState } from "./rules-record";

export function renderCleanupDiskConfirmOverlay(record: CleanupDiskState): Markup {
  const target = record.cleanupConfirmTarget as unknown as CleanupConfirmTarget | undefined;
  if (!record.cleanupConfirmOpen || !target) {
    return html``;
  }
  return renderConfirmShell(record.toolId, renderSummaryList(cleanupConfirmLines(target)), "cancel-cleanup-confirm", "accept-cleanup-confirm", false);
}
