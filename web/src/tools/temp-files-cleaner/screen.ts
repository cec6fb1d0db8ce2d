// The temporary files cleaner screens: the scan depth cards, the space summary, the category
// selection with its summary, and the confirmation; the tool's wizard slots.
import { formatBytes } from "../../domain/format";
import {
  categoryWord,
  defaultTempSelection,
  mapRunResultToTempScanResult,
  TEMP_SCAN_PRESETS,
  tempConfirmSnapshot,
  tempPlanOf,
  tempScanResultOf,
  tempScanWarningText,
  validateTempCleanupStep,
  type TempConfirmSnapshot,
  type TempScanCategory,
} from "./rules";
import type { WizardSlots } from "../../domain/wizard-slots";
import { renderIcon } from "../../ui/icons";
import { html, type Markup } from "../../markup";
import { renderConfirmShell, renderDepthCards, renderFigures, renderSummaryList, renderWarningBanner } from "../../ui/tools/housekeeping-parts";
import "../../ui/tools/tools.css";
import type { TempCleanerState } from "./rules-record";

const presetIcons: Record<string, string> = { shallow: "zap", normal: "sliders-horizontal", deep: "search" };

export function renderTempPresetStep(record: TempCleanerState): Markup {
  const cards = renderDepthCards(
    record.toolId,
    "choose-temp-preset",
    TEMP_SCAN_PRESETS.map((preset) => ({ ...preset, icon: presetIcons[preset.id] })),
    record.tempScanPreset,
    "Scan depth",
  );
  return html`<header class="app-step-heading"><h2 class="title is-5">Choose scan depth</h2><p class="app-step-helper">Pick how thoroughly Corvanthel should scan temporary storage on your computer.</p></header>${cards}<p class="app-tool-line">Fast scans are quickest. Deep scans include system temp folders when permitted.</p>`;
}

function renderCategoryRow(record: TempCleanerState, category: TempScanCategory): Markup {
  const toolId = record.toolId;
  const open = record.tempExpandedCategories[category.id] === true;
  const folders = open
    ? category.folders.length === 0
      ? html`<p class="app-tool-empty">No subfolders found.</p>`
      : html`<ul class="app-tool-rows">${category.folders.map(
          (folder) => html`<li class="app-tool-row"><div class="app-tool-row-text"><p class="app-tool-row-label">${folder.label}</p><p class="app-path">${folder.path}</p></div><span class="app-tool-row-size">${formatBytes(folder.size_bytes)}</span></li>`,
        )}</ul>`
    : "";
  return html`<li class="app-tool-category"><button type="button" class="app-tool-category-head" data-action="toggle-temp-category" data-tool-id="${toolId}" data-category-id="${category.id}" data-focus-key="temp-category:${category.id}" aria-expanded="${String(open)}">${renderIcon(open ? "chevron-down" : "chevron-right", 16)}<span class="app-tool-row-text"><span class="app-tool-row-label">${category.label}</span><span class="app-tool-row-description">${category.description}</span></span><span class="app-tool-row-size">${formatBytes(category.size_bytes)}</span></button>${folders}</li>`;
}

export function renderTempSummaryStep(record: TempCleanerState): Markup {
  const scan = tempScanResultOf(record);
  if (!scan) {
    return html`<p class="app-tool-empty">Scan results will appear here after the selected locations finish scanning.</p>`;
  }
  const banner = renderWarningBanner(tempScanWarningText(scan));
  if (scan.total_bytes <= 0) {
    return html`<section class="box app-card app-tool-outcome"><h3 class="title is-5">Nothing to clean up</h3><p>The selected locations did not contain reclaimable temporary files.</p></section>${banner}`;
  }
  const accessible = scan.categories.filter((category) => category.accessible);
  const rows =
    accessible.length === 0
      ? html`<p class="app-tool-empty">No accessible categories were found.</p>`
      : html`<ul class="app-tool-categories">${accessible.map((category) => renderCategoryRow(record, category))}</ul>`;
  return html`<section class="box app-card app-tool-outcome"><h3 class="title is-5">Space you can reclaim</h3><p>Review the breakdown below, then choose what to clean up on the next step.</p></section>${banner}${renderFigures([
    { label: "Categories scanned", value: String(scan.categories.length) },
    { label: "With reclaimable space", value: String(scan.categories.filter((category) => category.size_bytes > 0).length) },
    { label: "Space you can reclaim", value: formatBytes(scan.total_bytes) },
  ])}${rows}`;
}

function currentSnapshot(record: TempCleanerState): TempConfirmSnapshot {
  return tempConfirmSnapshot(tempPlanOf(record), tempScanResultOf(record));
}

export function tempSummaryLines(snapshot: TempConfirmSnapshot): Array<{ text: string; tone?: "issue" }> {
  return [
    { text: `${snapshot.categoryCount} ${categoryWord(snapshot.categoryCount)} will be cleaned` },
    { text: `${formatBytes(snapshot.bytesReclaimable)} can be reclaimed` },
    { text: "Files will be permanently deleted. This cannot be undone.", tone: "issue" },
  ];
}

export function renderTempCleanupStep(record: TempCleanerState): Markup {
  const toolId = record.toolId;
  const scan = tempScanResultOf(record);
  const snapshot = currentSnapshot(record);
  const categories = (scan?.categories ?? []).filter((category) => category.accessible && category.size_bytes > 0);
  const rows = categories.map((category) => {
    const id = `temp-select-${category.id}-${toolId}`;
    const checked = record.tempCleanupSelection.includes(category.id) ? html` checked` : "";
    return html`<li class="app-tool-row"><input type="checkbox" id="${id}" data-action="toggle-temp-selection" data-tool-id="${toolId}" data-category-id="${category.id}" data-focus-key="temp-select:${category.id}"${checked}><label class="app-tool-row-text" for="${id}"><span class="app-tool-row-label">${category.label}</span><span class="app-tool-row-description">${category.description}</span></label><span class="app-tool-row-size">${formatBytes(category.size_bytes)}</span><button type="button" class="button is-small" data-action="clean-temp-category" data-tool-id="${toolId}" data-category-id="${category.id}" data-focus-key="temp-clean:${category.id}" aria-label="Clean ${category.label}">Clean</button></li>`;
  });
  const count = snapshot.categoryCount;
  const overlay = record.tempConfirmOpen ? renderTempConfirmOverlay(record) : "";
  return html`<header class="app-step-heading"><h2 class="title is-5">${count} ${categoryWord(count)} selected · ${formatBytes(snapshot.bytesReclaimable)} reclaimable</h2><p class="app-step-helper">Selected items will be permanently deleted.</p></header><div class="buttons app-tool-selection-buttons"><button type="button" class="button is-small" data-action="temp-select-all" data-tool-id="${toolId}" data-focus-key="temp-select-all:${toolId}">Select all</button><button type="button" class="button is-small" data-action="temp-unselect-all" data-tool-id="${toolId}" data-focus-key="temp-unselect-all:${toolId}">Unselect all</button></div><ul class="app-tool-rows app-tool-selection">${rows}</ul><section class="box app-card"><h3 class="title is-6">Summary</h3>${renderSummaryList(tempSummaryLines(snapshot))}<p class="app-tool-footnote">${formatBytes(snapshot.bytesReclaimable)} reclaimable from ${count} selected ${categoryWord(count)}</p></section>${overlay}`;
}

export function renderTempConfirmOverlay(record: TempCleanerState): Markup {
  const snapshot = (record.tempConfirmSnapshot as TempConfirmSnapshot | undefined) ?? currentSnapshot(record);
  return renderConfirmShell(
    record.toolId,
    renderSummaryList(tempSummaryLines(snapshot)),
    "cancel-temp-confirm",
    "accept-temp-confirm",
    snapshot.categoryCount === 0,
  );
}

// The confirmation for the current selection; nothing when no category would be cleaned.
export function openTempConfirmation(record: TempCleanerState): TempCleanerState | undefined {
  const snapshot = currentSnapshot(record);
  if (snapshot.categoryCount === 0) {
    return undefined;
  }
  return { ...record, tempConfirmOpen: true, tempConfirmSnapshot: { ...snapshot } };
}

export const tempCleanerScreen: WizardSlots<TempCleanerState> = {
  inputs: {
    render: renderTempPresetStep,
    scanResultFromRun: (record, result) => {
      const scan = mapRunResultToTempScanResult(result);
      return {
        ...record,
        tempScanResult: scan as unknown as TempCleanerState["tempScanResult"],
        tempCleanupSelection: defaultTempSelection(scan),
        tempExpandedCategories: {},
      };
    },
  },
  options: { render: (record, step) => (step === "options" ? renderTempSummaryStep(record) : undefined) },
  destination: {
    render: renderTempCleanupStep,
    check: (record) => {
      const check = validateTempCleanupStep(tempScanResultOf(record), tempPlanOf(record));
      return { ok: check.ok, hint: check.message };
    },
    primaryLabel: () => "Run cleanup",
    confirmCleanup: openTempConfirmation,
  },
};
