// Cleanup Disk's results step: the banner, the concentration line and the figures of the scan.
import {
  buildConcentrationSummary,
  cleanupScannedLine,
  cleanupScanResultOf,
  cleanupScanWarningText,
} from "./rules";
import { formatBytes } from "../../domain/format";
import { html, type Markup } from "../../markup";
import { renderFigures, renderWarningBanner } from "../../ui/tools/housekeeping-parts";
import type { CleanupDiskState } from "./rules-record";

export function renderCleanupDiskSummaryStep(record: CleanupDiskState): Markup {
  const scan = cleanupScanResultOf(record);
  if (!scan) {
    return html`<p class="app-tool-empty">Run a scan to see results.</p>`;
  }
  const insights = scan.insights;
  const count = insights.old_installer_count;
  return html`<section class="box app-card app-tool-outcome"><h3 class="title is-5">Disk scan complete</h3><p>Review what we found, then clean up large files and folders on the next step.</p></section>${renderWarningBanner(cleanupScanWarningText(scan))}<p class="app-tool-line">${buildConcentrationSummary(insights)}</p>${renderFigures([
    { label: "Desktop", value: formatBytes(insights.desktop_bytes) },
    { label: "Downloads", value: formatBytes(insights.downloads_bytes) },
    { label: "Old installers", value: formatBytes(insights.old_installer_bytes), note: `${count} file${count === 1 ? "" : "s"}` },
    { label: "Big files (>1 GB)", value: String(scan.big_files.length) },
  ])}<p class="app-tool-line" data-cleanup-scanned>${cleanupScannedLine(scan)}</p>`;
}
