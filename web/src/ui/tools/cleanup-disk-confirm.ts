// Cleanup Disk's confirmation of one delete or empty.
import { cleanupConfirmLines, type CleanupConfirmTarget } from "../../domain/cleanup-disk";
import type { ToolWizardState } from "../../domain/wizard-state";
import { html, type Markup } from "../widgets/markup";
import { renderConfirmShell, renderSummaryList } from "./housekeeping-parts";

export function renderCleanupDiskConfirmOverlay(record: ToolWizardState): Markup {
  const target = record.cleanupConfirmTarget as unknown as CleanupConfirmTarget | undefined;
  if (!record.cleanupConfirmOpen || !target) {
    return html``;
  }
  return renderConfirmShell(record.toolId, renderSummaryList(cleanupConfirmLines(target)), "cancel-cleanup-confirm", "accept-cleanup-confirm", false);
}
