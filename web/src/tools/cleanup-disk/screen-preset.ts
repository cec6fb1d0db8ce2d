// Cleanup Disk's scan type step: the preset cards and, for the deep scan, the added network folders.
import { cleanupDeepHint, scanPresetOptions } from "./rules";
import { renderIcon } from "../../ui/icons";
import { html, type Markup } from "../../markup";
import { renderDepthCards } from "../../ui/tools/housekeeping-parts";
import "../../ui/tools/tools.css";
import type { CleanupDiskState } from "./rules-record";

const presetIcons: Record<string, string> = { fast: "zap", balanced: "sliders-horizontal", deep: "search" };

export function renderCleanupDiskPresetStep(record: CleanupDiskState): Markup {
  const toolId = record.toolId;
  const cards = renderDepthCards(
    toolId,
    "choose-cleanup-preset",
    scanPresetOptions.map((option) => ({ ...option, icon: presetIcons[option.id] })),
    record.cleanupScanPreset,
    "Scan type",
  );
  if (record.cleanupScanPreset !== "deep") {
    return html`<header class="app-step-heading"><h2 class="title is-5">Choose scan type</h2><p class="app-step-helper">Pick how thoroughly Corvanthel should scan your disk.</p></header>${cards}`;
  }
  // Full disk access has no meaning on this system; its button is left out.
  const toolbar = html`<div class="buttons app-tool-toolbar"><button type="button" class="button" data-action="add-cleanup-network-folder" data-tool-id="${toolId}" data-focus-key="add-cleanup-network-folder:${toolId}"><span class="icon">${renderIcon("folder-open", 16)}</span><span>Add network folder</span></button></div>`;
  const list =
    record.cleanupExtraRoots.length === 0
      ? html`<p class="app-tool-empty">${cleanupDeepHint}</p>`
      : html`<ul class="app-tool-roots" aria-label="Network folders">${record.cleanupExtraRoots.map((root) => html`<li class="app-path">${root}</li>`)}</ul>`;
  return html`<header class="app-step-heading"><h2 class="title is-5">Choose scan type</h2><p class="app-step-helper">Pick how thoroughly Corvanthel should scan your disk.</p></header>${cards}<section class="app-tool-section">${toolbar}${list}</section>`;
}
