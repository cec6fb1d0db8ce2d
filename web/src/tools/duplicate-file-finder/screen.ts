// The duplicate finder screens: the scan summary, the clean-up step with its filters, plan and
// summary, and the confirmation; the tool's wizard slots.
import {
  cleanupSummaryItems,
  duplicateActionPrimaryLabel,
  duplicateActionVerb,
  duplicateChoicesOf,
  duplicateCleanupSnapshot,
  duplicateCleanupValidation,
  duplicatePlanOf,
  duplicateScanResultOf,
  duplicateScanWarningText,
  DUPLICATE_ACTION_CHOICES,
  DUPLICATE_FILE_SCOPES,
  mapRunResultToDuplicateScanResult,
  readMinSizeMb,
  shownDuplicateActionChoice,
  summarizeCleanupPlan,
  type DuplicateConfirmSnapshot,
  type DuplicateSummaryItem,
} from "./rules";
import { formatBytes, plural } from "../../domain/format";
import type { WizardSlots } from "../../domain/wizard-slots";
import { renderIcon } from "../../ui/icons";
import { html, type Markup } from "../../markup";
import { renderConfirmShell, renderFigures, renderSummaryList, renderWarningBanner } from "../../ui/tools/housekeeping-parts";
import "../../ui/tools/tools.css";
import type { DuplicateFinderState } from "./rules-record";

export const duplicateExtensionsFieldId = (toolId: string) => `duplicate-extensions-${toolId}`;
export const duplicateMinSizeFieldId = (toolId: string) => `duplicate-min-size-${toolId}`;

export function renderDuplicateScanSummary(record: DuplicateFinderState): Markup {
  const scan = duplicateScanResultOf(record);
  if (!scan) {
    return html`<p class="app-tool-empty">Scan results will appear here after the folders finish scanning.</p>`;
  }
  const banner = renderWarningBanner(duplicateScanWarningText(scan));
  if (scan.groups.length === 0) {
    return html`<section class="box app-card app-tool-outcome"><h3 class="title is-5">No duplicates found</h3><p>These folders do not contain any identical files. Try scanning different directories.</p></section>${banner}`;
  }
  return html`<section class="box app-card app-tool-outcome"><h3 class="title is-5">Duplicates found</h3><p>Review the summary below, then choose what to clean up on the next step.</p></section>${banner}${renderFigures([
    { label: "Duplicate groups", value: String(scan.group_count) },
    { label: "Extra copies", value: String(scan.duplicate_file_count) },
    { label: "Space you can reclaim", value: formatBytes(scan.bytes_reclaimable) },
  ])}`;
}

function renderScopeTiles(record: DuplicateFinderState): Markup {
  const toolId = record.toolId;
  const tiles = DUPLICATE_FILE_SCOPES.map((scope) => {
    const isChosen = scope.id === record.duplicateFileScope;
    const mark = isChosen ? html`<span class="app-card-check" aria-hidden="true">${renderIcon("check", 16)}</span>` : "";
    return html`<button type="button" class="app-preset-card${isChosen ? " is-active" : ""}" role="radio" aria-checked="${String(isChosen)}" data-action="choose-duplicate-scope" data-tool-id="${toolId}" data-scope="${scope.id}" data-focus-key="duplicate-scope:${scope.id}">${mark}<span class="app-preset-title">${scope.label}</span><span class="app-preset-helper">${scope.text}</span></button>`;
  });
  const extensionsId = duplicateExtensionsFieldId(toolId);
  const custom =
    record.duplicateFileScope === "custom"
      ? html`<div class="field"><label class="label" for="${extensionsId}">Extensions</label><div class="control"><input class="input" type="text" id="${extensionsId}" value="${record.duplicateCustomExtensions}" placeholder="jpg, png, raw" data-action="sync-duplicate-extensions" data-tool-id="${toolId}" spellcheck="false" autocomplete="off" aria-describedby="${extensionsId}-hint"></div><p class="help" id="${extensionsId}-hint">Separate extensions with commas. Do not include the dot.</p></div>`
      : "";
  const minId = duplicateMinSizeFieldId(toolId);
  const minimum = html`<div class="field"><label class="label" for="${minId}">Files bigger than</label><div class="app-tool-inline"><input class="input app-tool-number" type="number" min="0" step="1" id="${minId}" value="${String(record.duplicateMinSizeMb)}" data-action="sync-duplicate-min-size" data-tool-id="${toolId}"><span>MB</span></div></div>`;
  return html`<section class="app-tool-section"><h3 class="title is-6">Include files</h3><div class="app-preset-cards" role="radiogroup" aria-label="Include files">${tiles}</div>${custom}${minimum}</section>`;
}

function renderActionChoice(record: DuplicateFinderState): Markup {
  const toolId = record.toolId;
  const choices = DUPLICATE_ACTION_CHOICES.map((choice) => {
    const isChosen = choice.id === record.duplicateAction;
    return html`<button type="button" class="button${isChosen ? " is-primary" : ""}" role="radio" aria-checked="${String(isChosen)}" data-action="choose-duplicate-action" data-tool-id="${toolId}" data-duplicate-action="${choice.id}" data-focus-key="duplicate-action:${choice.id}">${choice.label}</button>`;
  });
  const shown = shownDuplicateActionChoice(record.duplicateAction);
  const moveId = `duplicate-move-folder-${toolId}`;
  const move =
    record.duplicateAction === "move"
      ? html`<div class="field"><label class="label" for="${moveId}">Move duplicates to</label><div class="field has-addons"><div class="control is-expanded"><input class="input" type="text" id="${moveId}" value="${record.duplicateMoveFolder}" placeholder="Choose a destination folder" readonly></div><div class="control"><button type="button" class="button" data-action="choose-duplicate-move-folder" data-tool-id="${toolId}" data-focus-key="duplicate-move-folder:${toolId}"><span class="icon">${renderIcon("folder-open", 16)}</span><span>Choose folder</span></button></div></div></div>`
      : "";
  return html`<section class="app-tool-section"><h3 class="title is-6">What to do with duplicates</h3><div class="buttons has-addons" role="radiogroup" aria-label="What to do with duplicates">${choices}</div><p class="app-tool-choice-text"><strong>${shown.label}</strong> ${shown.description}</p>${move}</section>`;
}

function renderPlanList(record: DuplicateFinderState): Markup {
  const toolId = record.toolId;
  const plan = duplicatePlanOf(record) ?? { groups: [] };
  const open = record.duplicateGroupsExpanded;
  const badge = record.duplicateAction === "move" ? "Move" : "Delete";
  const heading = html`<button type="button" class="button is-ghost app-tool-toggle" data-action="toggle-duplicate-groups" data-tool-id="${toolId}" data-focus-key="duplicate-groups:${toolId}" aria-expanded="${String(open)}">${renderIcon(open ? "chevron-down" : "chevron-right", 16)}<span>View affected files (${plural(plan.groups.length, "group")})</span></button>`;
  if (!open) {
    return html`<section class="app-tool-section">${heading}</section>`;
  }
  const body =
    plan.groups.length === 0
      ? html`<p class="app-tool-empty">No files match your current filters.</p>`
      : html`<ol class="app-tool-groups">${plan.groups.map(
          (group, index) =>
            html`<li class="app-tool-group"><p class="app-tool-group-head"><strong>Group ${index + 1}</strong> <span>${formatBytes(group.size_bytes)}</span></p><ul><li><span class="tag is-success is-light">Keep</span> <span class="app-path">${group.keeper}</span></li>${group.targets.map(
              (target) => html`<li><span class="tag is-danger is-light">${badge}</span> <span class="app-path">${target}</span></li>`,
            )}</ul></li>`,
        )}</ol>`;
  return html`<section class="app-tool-section">${heading}${body}</section>`;
}

export function renderDuplicateCleanupStep(record: DuplicateFinderState): Markup {
  const plan = duplicatePlanOf(record) ?? { groups: [] };
  const snapshot = summarizeCleanupPlan(plan);
  const verb = duplicateActionVerb(record.duplicateAction);
  const live = html`<section class="box app-card app-tool-live" aria-live="polite"><p class="app-tool-live-figure">${plural(snapshot.filesAffected, "file")} will be ${verb} · ${formatBytes(snapshot.bytesReclaimable)} freed</p><p>Expand the list below to see exactly which files will be ${verb}.</p></section>`;
  const summary = html`<section class="box app-card"><h3 class="title is-6">Summary</h3>${renderSummaryList(cleanupSummaryItems(duplicateChoicesOf(record), plan))}</section>`;
  const overlay = record.duplicateConfirmOpen ? renderDuplicateConfirmOverlay(record) : "";
  return html`<header class="app-step-heading"><h2 class="title is-5">Choose what to remove</h2><p class="app-step-helper">Filter duplicates and pick an action. Expand the list below to inspect individual files.</p></header>${renderScopeTiles(record)}${renderActionChoice(record)}${live}${renderPlanList(record)}${summary}${overlay}`;
}

export function duplicateConfirmLines(snapshot: DuplicateConfirmSnapshot, action: string): DuplicateSummaryItem[] {
  return [
    { text: `${plural(snapshot.groupCount, "duplicate group")} affected` },
    { text: `${plural(snapshot.filesAffected, "file")} will be ${duplicateActionVerb(action)}` },
    { text: `${formatBytes(snapshot.bytesReclaimable)} can be reclaimed` },
    { text: "This action changes files on your computer and cannot be undone.", tone: "issue" },
  ];
}

export function renderDuplicateConfirmOverlay(record: DuplicateFinderState): Markup {
  const snapshot = (record.duplicateConfirmSnapshot as DuplicateConfirmSnapshot | undefined) ??
    duplicateCleanupSnapshot(record) ?? { groupCount: 0, filesAffected: 0, bytesReclaimable: 0 };
  return renderConfirmShell(
    record.toolId,
    renderSummaryList(duplicateConfirmLines(snapshot, record.duplicateAction)),
    "cancel-duplicate-confirm",
    "accept-duplicate-confirm",
    snapshot.filesAffected === 0,
  );
}

// The step's fields back into the record; a change withdraws an earlier acceptance.
export function readDuplicateFields(root: ParentNode, record: DuplicateFinderState): DuplicateFinderState {
  if (record.activeStep !== "destination") {
    return record;
  }
  const extensions = root.querySelector<HTMLInputElement>(`#${duplicateExtensionsFieldId(record.toolId)}`);
  const minimum = root.querySelector<HTMLInputElement>(`#${duplicateMinSizeFieldId(record.toolId)}`);
  const custom = extensions ? extensions.value : record.duplicateCustomExtensions;
  const minSize = minimum ? readMinSizeMb(minimum.value) : record.duplicateMinSizeMb;
  if (custom === record.duplicateCustomExtensions && minSize === record.duplicateMinSizeMb) {
    return record;
  }
  return { ...record, duplicateCustomExtensions: custom, duplicateMinSizeMb: minSize, duplicateConfirmAccepted: false };
}

export const duplicateFinderScreen: WizardSlots<DuplicateFinderState> = {
  inputs: {
    scanResultFromRun: (record, result) => ({
      ...record,
      duplicateScanResult: mapRunResultToDuplicateScanResult(result) as unknown as DuplicateFinderState["duplicateScanResult"],
    }),
  },
  options: {
    render: (record, step) => (step === "options" ? renderDuplicateScanSummary(record) : undefined),
  },
  destination: {
    render: renderDuplicateCleanupStep,
    readFields: readDuplicateFields,
    check: (record) => {
      const check = duplicateCleanupValidation(record);
      return { ok: check.ok, hint: check.message };
    },
    primaryLabel: () => duplicateActionPrimaryLabel(),
    confirmCleanup: (record) => {
      const snapshot = duplicateCleanupSnapshot(record);
      if (!snapshot || snapshot.filesAffected === 0) {
        return undefined;
      }
      return { ...record, duplicateConfirmOpen: true, duplicateConfirmSnapshot: { ...snapshot } };
    },
  },
};
