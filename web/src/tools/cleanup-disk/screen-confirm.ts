// Cleanup Disk's confirmation of one delete or empty.
import { cleanupConfirmLines, type CleanupConfirmTarget } from "./rules";
import type { ToolWizardState } from "../../domain/wizard-state";
import { html, type Markup } from "../../ui/widgets/markup";
import { renderConfirmShell, renderSummaryList } from "../../ui/tools/housekeeping-parts";

export function renderCleanupDiskConfirmOverlay(record: ToolWizardState): Markup {
  const target = record.cleanupConfirmTarget as unknown as CleanupConfirmTarget | undefined;
  if (!record.cleanupConfirmOpen || !target) {
    return html``;
  }
  return renderConfirmShell(record.toolId, renderSummaryList(cleanupConfirmLines(target)), "cancel-cleanup-confirm", "accept-cleanup-confirm", false);
}
