// The link download screens: the quality cards and switches, the save location card and the
// overlay that changes the folder and the unique word; the tool's wizard slots.
import {
  effectiveMediaDownloadFolder,
  MEDIA_DOWNLOAD_PREFERENCE_KEY,
  MEDIA_DOWNLOAD_QUALITY_PRESETS,
  mediaDestinationContextFrom,
  mediaDownloadDestinationPreferenceUpdateFromWizard,
  mediaDownloadDestinationSummaryItems,
  prepareMediaDownloadDestinationDefaults,
  wizardForMediaDownloadReset,
} from "./rules";
import type { WizardSlots } from "../../domain/wizard-slots";
import { renderIcon } from "../../ui/icons";
import { html, type Markup } from "../../markup";
import { renderOverlayShell } from "../../ui/widgets/overlay";
import "../../ui/tools/tools.css";
import type { MediaDownloadState } from "./rules-record";

export type MediaDestinationField = "folder" | "unique";

export const mediaDestinationFieldId = (toolId: string, field: MediaDestinationField) => `media-destination-${field}-${toolId}`;

export const mediaFolderMissingHint = "Choose a folder to continue.";

const mediaOptionSwitches = [
  { id: "safe-filenames", label: "Use only common characters in filenames", key: "safeFilenames" },
  { id: "convert-compatibility", label: "Convert downloaded files for best compatibility", key: "convertForCompatibility" },
] as const;

export function renderMediaDownloadOptionsStep(record: MediaDownloadState): Markup {
  const toolId = record.toolId;
  const cards = MEDIA_DOWNLOAD_QUALITY_PRESETS.map((preset) => {
    const isChosen = preset.id === record.preset;
    const mark = isChosen ? html`<span class="app-card-check" aria-hidden="true">${renderIcon("check", 16)}</span>` : "";
    return html`<button type="button" class="app-preset-card${isChosen ? " is-active" : ""}" role="radio" aria-checked="${String(isChosen)}" data-action="choose-preset" data-tool-id="${toolId}" data-preset-id="${preset.id}" data-focus-key="preset:${toolId}:${preset.id}">${mark}<span class="app-preset-title">${preset.title}</span><span class="app-preset-helper">${preset.subtitle}</span></button>`;
  });
  const switches = mediaOptionSwitches.map((option) => {
    const id = `media-option-${option.id}-${toolId}`;
    const checked = record[option.key] ? html` checked` : "";
    return html`<label class="checkbox app-tool-switch" for="${id}"><input type="checkbox" id="${id}" data-action="toggle-media-option" data-tool-id="${toolId}" data-option-id="${option.id}" data-focus-key="media-option:${option.id}"${checked}> ${option.label}</label>`;
  });
  return html`<div class="app-preset-cards app-tool-quality" role="radiogroup" aria-label="Quality">${cards}</div><div class="app-tool-switches">${switches}</div>`;
}

function renderSummary(record: MediaDownloadState): Markup {
  const items = mediaDownloadDestinationSummaryItems(
    { folder: record.mediaOutputDirectory, uniqueSubstring: record.mediaUniqueSubstring },
    record.mediaDefaultSaveFolder,
  ).map(
    (item) =>
      html`<li class="app-summary-item" data-tone="${item.tone}">${renderIcon(item.tone === "issue" ? "circle-alert" : "check", 16)}<span>${item.text}</span></li>`,
  );
  return html`<ul class="app-summary">${items}</ul>`;
}

export function renderMediaDownloadDestinationReadonly(record: MediaDownloadState): Markup {
  const toolId = record.toolId;
  return html`<section class="box app-card app-destination-card"><h3 class="title is-6 app-card-heading">${renderIcon("folder-open", 18)}<span>Save location</span></h3>${renderSummary(record)}<button type="button" class="button" data-action="open-media-destination-overlay" data-tool-id="${toolId}" data-focus-key="open-media-destination:${toolId}">Change destination</button></section>`;
}

export function renderMediaDownloadDestinationOverlay(record: MediaDownloadState): Markup {
  const toolId = record.toolId;
  const folderId = mediaDestinationFieldId(toolId, "folder");
  const uniqueId = mediaDestinationFieldId(toolId, "unique");
  const folderMissing = effectiveMediaDownloadFolder(record.mediaOutputDirectory, record.mediaDefaultSaveFolder) === "";
  const body = html`<div class="field"><label class="label" for="${folderId}">Save folder</label><div class="field has-addons"><div class="control is-expanded"><input class="input" type="text" id="${folderId}" value="${record.mediaOutputDirectory}" placeholder="Choose where files should go" data-action="sync-media-destination-field" data-tool-id="${toolId}" data-field-id="folder" spellcheck="false" autocomplete="off"></div><div class="control"><button type="button" class="button" data-action="choose-media-output-dir" data-tool-id="${toolId}" data-focus-key="choose-media-output-dir:${toolId}"><span class="icon">${renderIcon("folder-open", 16)}</span><span>Choose folder</span></button></div></div></div><div class="field"><label class="label" for="${uniqueId}">If a file already exists</label><div class="control"><input class="input" type="text" id="${uniqueId}" value="${record.mediaUniqueSubstring}" placeholder="Add a short unique word" data-action="sync-media-destination-field" data-tool-id="${toolId}" data-field-id="unique" spellcheck="false" autocomplete="off"></div></div><section class="app-current-settings"><h3 class="title is-6">Current settings</h3>${renderSummary(record)}</section>`;
  return renderOverlayShell({
    title: "Change destination",
    subtitle: "Choose where downloaded files should be saved.",
    bodyHtml: body,
    toolId,
    cancelAction: "cancel-media-destination-overlay",
    doneAction: "close-media-destination-overlay",
    doneDisabled: folderMissing,
    doneTooltip: mediaFolderMissingHint,
    frameClass: "app-destination-overlay",
  });
}

// The two overlay fields back into the record while the overlay shows.
export function readMediaDestinationFields(root: ParentNode, record: MediaDownloadState): MediaDownloadState {
  if (!record.mediaDestinationOverlayOpen) {
    return record;
  }
  const folder = root.querySelector<HTMLInputElement>(`#${mediaDestinationFieldId(record.toolId, "folder")}`);
  const unique = root.querySelector<HTMLInputElement>(`#${mediaDestinationFieldId(record.toolId, "unique")}`);
  return {
    ...record,
    mediaOutputDirectory: folder ? folder.value : record.mediaOutputDirectory,
    mediaUniqueSubstring: unique ? unique.value : record.mediaUniqueSubstring,
  };
}

export const mediaDownloadScreen: WizardSlots<MediaDownloadState> = {
  options: { render: (record, step) => (step === "options" ? renderMediaDownloadOptionsStep(record) : undefined) },
  destination: {
    render(record) {
      const overlay = record.mediaDestinationOverlayOpen ? renderMediaDownloadDestinationOverlay(record) : "";
      return html`${renderMediaDownloadDestinationReadonly(record)}${overlay}`;
    },
    // While the overlay shows, its fields keep the texts as typed.
    prepare: (record, context) =>
      record.mediaDestinationOverlayOpen ? record : prepareMediaDownloadDestinationDefaults(record, mediaDestinationContextFrom(context)),
    preferenceUpdates: (record) => mediaDownloadDestinationPreferenceUpdateFromWizard(MEDIA_DOWNLOAD_PREFERENCE_KEY, record),
    reset: (record, context) => wizardForMediaDownloadReset(record, mediaDestinationContextFrom(context)),
    readFields: readMediaDestinationFields,
    closeOverlays: (record) => ({ ...record, mediaDestinationOverlayOpen: false }),
  },
  running: {
    // A run stopped inside its links starts again at the first it left.
    resumeRecord: (next, stopped) => ({
      ...next,
      resumeUrlIndex: (stopped.result?.pending_urls ?? []).length > 0 ? undefined : (stopped.result?.resume_url_index ?? 0),
    }),
  },
};
