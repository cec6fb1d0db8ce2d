// The combine tools' screens: the order step with its rearrange overlay, and the destination
// card with its overlay for the one output file; the wizard slots that tie them in.
import {
  applyMergeDestinationFields,
  mergeCandidatePaths,
  mergeDestinationBullets,
  mergeDestinationGate,
  mergeDestinationUpdates,
  mergeJobOutputPath,
  mergeOrderGate,
  mergeOverlayDoneHint,
  mergeStartCheck,
  mergeToolbarEnabled,
  prepareMergeDestination,
  prepareMergeJob,
  savedMergeDestination,
  syncMergeOrder,
  type CombineProfile,
  type MergeToolbarButton,
  type CombineState,
  DEFAULT_MERGE_FILENAME,
} from "../../domain/combine-order";
import type { SummaryItem } from "../../domain/destination";
import { formatMegabytes } from "../../domain/format";
import { baseName } from "../../domain/tool-input";
import type { WizardSlots } from "../../domain/wizard-slots";
import { renderIcon } from "../icons";
import { html, type Markup } from "../../markup";
import { renderOverlayShell } from "../widgets/overlay";

export const mergeFieldId = (toolId: string, field: "filename" | "folder") => `merge-${field}-${toolId}`;

export function renderSummaryList(items: readonly SummaryItem[]): Markup {
  const rows = items.map(
    (item) =>
      html`<li class="app-summary-item" data-tone="${item.tone}">${renderIcon(item.tone === "issue" ? "circle-alert" : "check", 16)}<span>${item.text}</span></li>`,
  );
  return html`<ul class="app-summary">${rows}</ul>`;
}

// What a combine tool adds to the shared screens: lines under the order step's helper and a
// section below the rearrange overlay's rows.
export interface CombineScreenExtras {
  orderLines?(record: CombineState): Markup;
  rearrangeSection?(record: CombineState): Markup;
}

export function renderCombineOrderStep(record: CombineState, profile: CombineProfile, extras: CombineScreenExtras = {}): Markup {
  const { toolId, texts } = profile;
  const count = record.mergeOrderPaths.length;
  const total = record.totalInputBytes ?? 0;
  const size =
    total > 0
      ? html`<div class="app-merge-stat"><span class="app-merge-stat-value">${formatMegabytes(total)}</span><span class="app-merge-stat-label">total size</span></div>`
      : "";
  const rows = record.mergeOrderPaths.map(
    (path, index) =>
      html`<li class="app-merge-item"><span class="app-merge-position">${index + 1}</span><span class="app-merge-name">${baseName(path)}</span></li>`,
  );
  const overlay = record.mergeRearrangeOpen ? renderRearrangeOverlay(record, profile, extras) : "";
  return html`<section class="app-merge-order"><div class="app-merge-stats"><div class="app-merge-stat"><span class="app-merge-stat-value">${count}</span><span class="app-merge-stat-label">${texts.countLabel[count === 1 ? 0 : 1]}</span></div>${size}</div><p class="app-step-helper">${texts.orderHelper}</p>${extras.orderLines?.(record) ?? ""}<button type="button" class="button" data-action="merge-open-rearrange" data-tool-id="${toolId}" data-focus-key="merge-open-rearrange:${toolId}"><span class="icon">${renderIcon("grip-vertical", 16)}</span><span>${texts.rearrangeButton}</span></button><ol class="app-merge-list" aria-label="Files in order">${rows}</ol></section>${overlay}`;
}

const toolbarButtons: Array<{ id: MergeToolbarButton; label: string; icon: string; action: string }> = [
  { id: "up", label: "Move up", icon: "arrow-up", action: "merge-move" },
  { id: "down", label: "Move down", icon: "arrow-down", action: "merge-move" },
  { id: "top", label: "To top", icon: "arrow-up-to-line", action: "merge-move" },
  { id: "bottom", label: "To bottom", icon: "arrow-down-to-line", action: "merge-move" },
  { id: "remove", label: "Remove", icon: "trash-can", action: "merge-remove" },
  { id: "clear", label: "Clear", icon: "x", action: "merge-clear" },
];

function renderToolbar(record: CombineState, toolId: string): Markup {
  const enabled = mergeToolbarEnabled(record);
  const buttons = toolbarButtons.map((button) => {
    const state = enabled[button.id] ? "" : html` aria-disabled="true"`;
    return html`<button type="button" class="button is-small" data-action="${button.action}" data-move="${button.id}" data-tool-id="${toolId}" data-focus-key="merge-${button.id}:${toolId}"${button.id === "remove" ? html` data-removes` : ""}${state}><span class="icon">${renderIcon(button.icon, 14)}</span><span>${button.label}</span></button>`;
  });
  return html`<div class="buttons app-merge-toolbar" role="toolbar" aria-label="Order tools">${buttons}</div>`;
}

function renderRearrangeOverlay(record: CombineState, profile: CombineProfile, extras: CombineScreenExtras): Markup {
  const { toolId, texts } = profile;
  const selected = new Set(record.mergeOrderSelection);
  const rows = record.mergeOrderPaths.map((path, index) => {
    const name = baseName(path);
    const isSelected = selected.has(index);
    return html`<li class="app-merge-row${isSelected ? " is-selected" : ""}" data-action="merge-toggle-row" data-tool-id="${toolId}" data-index="${index}" data-merge-row="${index}" data-path="${path}"><input type="checkbox" class="app-merge-check" aria-label="Select ${name}" data-action="merge-toggle-row" data-tool-id="${toolId}" data-index="${index}" data-focus-key="merge-row:${toolId}:${path}"${isSelected ? html` checked` : ""}><button type="button" class="app-merge-handle" aria-label="Drag to reorder ${name}" data-action="merge-drag-start" data-tool-id="${toolId}" data-index="${index}" tabindex="-1">${renderIcon("grip-vertical", 16)}</button><span class="app-merge-position">${index + 1}</span><span class="app-merge-name">${name}</span></li>`;
  });
  const body = html`${renderToolbar(record, toolId)}<ul class="app-merge-rows" data-scroll-keep="merge-order-list" aria-label="Files in order">${rows}</ul>${extras.rearrangeSection?.(record) ?? ""}`;
  return renderOverlayShell({
    title: texts.rearrangeTitle,
    subtitle: texts.rearrangeSubtitle,
    bodyHtml: body,
    toolId,
    cancelAction: "merge-cancel-rearrange",
    doneAction: "merge-close-rearrange",
    frameClass: "app-merge-overlay",
  });
}

function renderDestinationOverlay(record: CombineState, profile: CombineProfile): Markup {
  const { toolId, texts } = profile;
  const nameId = mergeFieldId(toolId, "filename");
  const folderId = mergeFieldId(toolId, "folder");
  const hint = mergeOverlayDoneHint(record, profile);
  const body = html`<div class="field"><label class="label" for="${nameId}">File name</label><div class="control"><input class="input" type="text" id="${nameId}" value="${record.mergeOutputFilename}" data-action="merge-sync-destination" data-tool-id="${toolId}" spellcheck="false" autocomplete="off"></div></div><div class="field"><label class="label" for="${folderId}">Save folder</label><div class="field has-addons"><div class="control is-expanded"><input class="input" type="text" id="${folderId}" value="${record.mergeOutputDirectory}" placeholder="${texts.folderPlaceholder}" data-action="merge-sync-destination" data-tool-id="${toolId}" spellcheck="false" autocomplete="off"></div><div class="control"><button type="button" class="button" data-action="merge-choose-folder" data-tool-id="${toolId}" data-focus-key="merge-choose-folder:${toolId}"><span class="icon">${renderIcon("folder-open", 16)}</span><span>Choose folder</span></button></div></div></div><section class="app-current-settings"><h3 class="title is-6">Current settings</h3>${renderSummaryList(mergeDestinationBullets(record, profile))}</section>`;
  return renderOverlayShell({
    title: "Change destination",
    subtitle: texts.destinationSubtitle,
    bodyHtml: body,
    toolId,
    cancelAction: "merge-cancel-destination",
    doneAction: "merge-close-destination",
    doneDisabled: hint !== "",
    doneTooltip: hint,
    frameClass: "app-destination-overlay",
  });
}

export function renderCombineDestinationStep(record: CombineState, profile: CombineProfile): Markup {
  const { toolId } = profile;
  const card = html`<section class="box app-card app-destination-card"><h3 class="title is-6 app-card-heading">${renderIcon("folder-open", 18)}<span>Save location</span></h3>${renderSummaryList(mergeDestinationBullets(record, profile))}<button type="button" class="button" data-action="merge-open-destination" data-tool-id="${toolId}" data-focus-key="merge-open-destination:${toolId}">Change destination</button></section>`;
  return html`${card}${record.mergeDestinationOverlayOpen ? renderDestinationOverlay(record, profile) : ""}`;
}

// The open rearrange overlay brought up to date in place after a selection change or a move,
// so a long list is not drawn again; false when the rows on screen do not fit the record.
export function patchRearrangeRows(root: ParentNode, record: CombineState, profile: CombineProfile): boolean {
  const overlay = root.querySelector(".app-merge-overlay");
  const rows = overlay ? Array.from(overlay.querySelectorAll<HTMLElement>(".app-merge-row")) : [];
  const items = Array.from(root.querySelectorAll<HTMLElement>(".app-merge-list .app-merge-name"));
  const paths = record.mergeOrderPaths;
  if (!overlay || rows.length !== paths.length || items.length !== paths.length) {
    return false;
  }
  const selected = new Set(record.mergeOrderSelection);
  rows.forEach((row, index) => {
    const path = paths[index];
    const check = row.querySelector<HTMLInputElement>(".app-merge-check");
    if (row.dataset.path !== path) {
      const name = baseName(path);
      row.dataset.path = path;
      row.querySelector(".app-merge-name")!.textContent = name;
      check?.setAttribute("aria-label", `Select ${name}`);
      check?.setAttribute("data-focus-key", `merge-row:${profile.toolId}:${path}`);
      row.querySelector(".app-merge-handle")?.setAttribute("aria-label", `Drag to reorder ${name}`);
      items[index].textContent = name;
    }
    row.classList.toggle("is-selected", selected.has(index));
    if (check) {
      check.checked = selected.has(index);
    }
  });
  const enabled = mergeToolbarEnabled(record);
  for (const button of Array.from(overlay.querySelectorAll<HTMLElement>(".app-merge-toolbar [data-move]"))) {
    if (enabled[button.dataset.move as MergeToolbarButton]) {
      button.removeAttribute("aria-disabled");
    } else {
      button.setAttribute("aria-disabled", "true");
    }
  }
  return true;
}

export function readMergeDestinationFields(root: ParentNode, record: CombineState, profile: CombineProfile): CombineState {
  if (!record.mergeDestinationOverlayOpen) {
    return record;
  }
  const name = root.querySelector<HTMLInputElement>(`#${mergeFieldId(profile.toolId, "filename")}`);
  const folder = root.querySelector<HTMLInputElement>(`#${mergeFieldId(profile.toolId, "folder")}`);
  return applyMergeDestinationFields(record, { fileName: name?.value, folder: folder?.value }, profile);
}

// The slots a combine tool fills; a tool with more steps joins its own to these. R is the
// tool's record: every change keeps the fields it does not name.
export function combineOrderSlots<R extends CombineState = CombineState>(profile: CombineProfile, extras: CombineScreenExtras = {}): WizardSlots<R> {
  const slots: WizardSlots<CombineState> = {
    inputs: {
      syncOrder: (record) => syncMergeOrder(record, profile),
      // Files taken out of the order stay out of every fallback too.
      jobInputs: (record) => (record.mergeOrderPaths.length > 0 ? [...record.mergeOrderPaths] : mergeCandidatePaths(record)),
      showsByteTotal: true,
    },
    options: {
      render: (record, step) => (step === "order" ? renderCombineOrderStep(record, profile, extras) : undefined),
      checkOrder: (record) => mergeOrderGate(record, profile),
    },
    destination: {
      render: (record) => renderCombineDestinationStep(record, profile),
      check: (record) => mergeDestinationGate(record, profile),
      savedRecord: (values) => {
        const saved = savedMergeDestination(profile, values);
        return { mergeOutputFilename: saved.fileName || DEFAULT_MERGE_FILENAME, mergeOutputDirectory: saved.folder };
      },
      prepare: (record, context) => prepareMergeDestination(record, context, profile),
      preferenceUpdates: (record) => mergeDestinationUpdates(record, profile),
      readFields: (root, record) => readMergeDestinationFields(root, record, profile),
      closeOverlays: (record) => ({ ...record, mergeDestinationOverlayOpen: false }),
      outputPath: (record) => mergeJobOutputPath(record, profile),
      prepareJob: (record, context) => prepareMergeJob(record, context, profile),
      startCheck: (record) => mergeStartCheck(record, profile),
    },
    running: { worksThroughFiles: true },
  };
  return slots as WizardSlots<R>;
}
