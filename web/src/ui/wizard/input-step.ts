// The input step: alerts, the refused-files banner, the drop zone and pickers, the list of
// picked paths with what each yielded, and the link box of the link download tool.
import {
  baseName,
  isInputBusy,
  processableFileCount,
  readyFolderCount,
  readPathFailureText,
  refusedInputPaths,
  takenTypesLine,
  unsupportedFileTitle,
  type ToolInputAlert,
  type ToolInputEntry,
} from "../../domain/tool-input";
import type { ToolWizardState } from "../../domain/wizard-state";
import type { ToolWizardConfig } from "../../domain/wizard-config";
import { renderIcon } from "../icons";
import { html, type Markup } from "../../markup";
import { renderWindowedList } from "../widgets/windowed-list";

export type InputListRole = "input" | "visuals";

// The file types a list holds a lone file to: the tool's own for its input list, none for the others.
export function listFileTypes(config: ToolWizardConfig, role: InputListRole): readonly string[] | undefined {
  return role === "input" ? config.fileExtensions : undefined;
}

export interface InputListView {
  role: InputListRole;
  entries: readonly ToolInputEntry[];
  alert: ToolInputAlert | undefined;
  addMoreExpanded: boolean;
}

export function inputListOf(record: ToolWizardState, role: InputListRole): InputListView {
  return role === "visuals"
    ? { role, entries: record.visualEntries, alert: record.visualInputAlert, addMoreExpanded: record.visualAddMoreExpanded }
    : { role, entries: record.inputEntries, alert: record.inputAlert, addMoreExpanded: record.inputAddMoreExpanded };
}

// The heading's words with the count after them: "Selected PDF (1)", "Selected PDFs (3)".
const countedHeading = (count: number, [one, many]: readonly [string, string]) => (count === 1 ? `${one} (1)` : `${many} (${count})`);

export function inputListHeading(config: ToolWizardConfig, entries: readonly ToolInputEntry[]): { text: string; count: number } {
  if (config.foldersOnly) {
    const count = readyFolderCount(entries);
    return { text: countedHeading(count, ["Selected folder", "Selected folders"]), count };
  }
  const count = processableFileCount(entries);
  return { text: countedHeading(count, config.inputListNouns ?? ["Selected item", "Selected items"]), count };
}

function renderAlert(config: ToolWizardConfig, view: InputListView): Markup {
  const { toolId } = config;
  const alert = view.alert;
  if (alert?.kind === "empty_folder") {
    return html`<div class="notification is-warning is-light app-input-alert" role="alert"><p class="has-text-weight-semibold">No suitable files found</p><p>We did not find any matching files in ${alert.path}.</p></div>`;
  }
  if (alert?.kind === "unsupported_file") {
    const paths = alert.paths.map((path) => html`<p class="app-path">${path}</p>`);
    const takes = listFileTypes(config, view.role);
    const reason = takes && takes.length > 0 ? html`<p>${takenTypesLine(takes)}</p>` : "";
    return html`<div class="notification is-warning is-light app-input-alert" role="alert"><p class="has-text-weight-semibold">${unsupportedFileTitle(toolId)}</p>${paths}${reason}</div>`;
  }
  return html``;
}

function renderRefusedBanner(config: ToolWizardConfig, view: InputListView): Markup {
  const refused = refusedInputPaths(view.entries, view.alert);
  if (refused.length === 0) {
    return html``;
  }
  const title = config.refusedFilesTitle ?? "Some files were not recognized, so we did not add them.";
  const names = refused.map((path) => html`<li>${baseName(path)}</li>`);
  return html`<div class="notification is-warning is-light app-input-alert" role="alert"><p class="has-text-weight-semibold">${title}</p><p>The files that were not recognized were:</p><ul class="app-refused-list">${names}</ul></div>`;
}

function renderPickers(config: ToolWizardConfig, view: InputListView, mainLine: string): Markup {
  const busy = isInputBusy(view.entries);
  const disabled = busy ? html` disabled` : "";
  const second = config.foldersOnly ? "or choose folders using the button below" : "or choose files using the buttons below";
  const fileButton = config.foldersOnly
    ? ""
    : html`<button type="button" class="button" data-action="choose-files" data-tool-id="${config.toolId}" data-list="${view.role}" data-focus-key="choose-files:${config.toolId}"${disabled}><span class="icon">${renderIcon("file", 16)}</span><span>Select File</span></button>`;
  return html`<div class="app-drop-zone"><span class="app-drop-zone-icon">${renderIcon("cloud-download", 32)}</span><p class="app-drop-zone-main">${mainLine}</p><p class="app-drop-zone-second">${second}</p><p class="app-drop-zone-or" aria-hidden="true">OR</p><div class="buttons is-centered">${fileButton}<button type="button" class="button" data-action="choose-folder" data-tool-id="${config.toolId}" data-list="${view.role}" data-focus-key="choose-folder:${config.toolId}"${disabled}><span class="icon">${renderIcon("folder-open", 16)}</span><span>Select Folder</span></button></div></div>`;
}

const defaultDropLine = "Drag a file or folder here to get started";

function renderPickerArea(config: ToolWizardConfig, view: InputListView): Markup {
  if (view.entries.length === 0) {
    const line = config.fieldHints?.dropZonePrimary?.text ?? (config.foldersOnly ? "Drag folders here to get started" : defaultDropLine);
    return renderPickers(config, view, line);
  }
  const label = view.addMoreExpanded ? "Hide add more" : config.foldersOnly ? "Add more folders" : "Add more files and/or folders";
  const toggle = html`<button type="button" class="button is-small is-ghost app-add-more" data-action="toggle-input-add-more" data-tool-id="${config.toolId}" data-list="${view.role}" data-focus-key="add-more:${config.toolId}" aria-expanded="${String(view.addMoreExpanded)}">${label}</button>`;
  if (!view.addMoreExpanded) {
    return toggle;
  }
  return html`${toggle}${renderPickers(config, view, config.foldersOnly ? "Drag folders here to add more" : defaultDropLine)}`;
}

function removeButton(toolId: string, view: InputListView, entry: ToolInputEntry): Markup {
  return html`<button type="button" class="delete app-entry-remove" data-action="remove-input-entry" data-tool-id="${toolId}" data-list="${view.role}" data-entry-id="${entry.id}" data-focus-key="remove:${entry.id}" data-removes aria-label="Remove ${baseName(entry.path)}"></button>`;
}

// `countsFiles`: the list's folders were walked for the tool's files; a folders-only list takes
// folders as they are, so it has no count of their files to show.
function renderEntry(toolId: string, view: InputListView, entry: ToolInputEntry, countsFiles: boolean): Markup {
  const name = baseName(entry.path);
  if (entry.status === "scanning") {
    return html`<li class="app-entry" data-entry-id="${entry.id}" data-status="scanning"><span class="app-entry-icon app-spin">${renderIcon("hourglass-half", 18)}</span><div class="app-entry-text"><p class="app-path">${entry.path}</p></div></li>`;
  }
  if (entry.status === "error") {
    return html`<li class="app-entry" data-entry-id="${entry.id}" data-status="error"><span class="app-entry-icon has-text-danger-on-scheme">${renderIcon("circle-alert", 18)}</span><div class="app-entry-text"><p class="app-path">${entry.path}</p><p class="app-entry-error">${entry.errorMessage || readPathFailureText}</p></div>${removeButton(toolId, view, entry)}</li>`;
  }
  if (entry.kind === "folder" && !countsFiles) {
    return html`<li class="app-entry" data-entry-id="${entry.id}" data-status="ready" data-kind="folder"><span class="app-entry-icon">${renderIcon("folder-open", 18)}</span><div class="app-entry-text"><p class="app-entry-name">${name}</p><p class="app-path">${entry.path}</p></div>${removeButton(toolId, view, entry)}</li>`;
  }
  if (entry.kind === "folder") {
    const count = entry.discoveredPaths.length;
    const skipped = entry.rejectedPaths.length > 0 ? html` <span class="tag is-warning is-light">${entry.rejectedPaths.length} skipped</span>` : "";
    const files = entry.expanded
      ? renderWindowedList({ className: "app-entry-files", id: `files-${entry.id}`, label: `Files in ${name}`, texts: entry.discoveredPaths.map(baseName) })
      : "";
    return html`<li class="app-entry" data-entry-id="${entry.id}" data-status="ready" data-kind="folder"><span class="app-entry-icon">${renderIcon("folder-open", 18)}</span><div class="app-entry-text"><p class="app-entry-name">${name}</p><p class="app-path">${entry.path}</p><p class="app-entry-count">${count === 1 ? "1 file" : `${count} files`}${skipped}</p>${files}</div><button type="button" class="button is-small is-ghost" data-action="toggle-input-folder" data-tool-id="${toolId}" data-list="${view.role}" data-entry-id="${entry.id}" data-focus-key="expand:${entry.id}" aria-expanded="${String(entry.expanded)}" aria-label="${entry.expanded ? "Hide" : "Show"} files in ${name}">${renderIcon(entry.expanded ? "chevron-down" : "chevron-right", 16)}</button>${removeButton(toolId, view, entry)}</li>`;
  }
  return html`<li class="app-entry" data-entry-id="${entry.id}" data-status="ready" data-kind="file"><span class="app-entry-icon">${renderIcon("file", 18)}</span><div class="app-entry-text"><p class="app-entry-name">${name}</p><p class="app-path">${entry.path}</p></div>${removeButton(toolId, view, entry)}</li>`;
}

// A screen may draw its own heading above the list.
export function renderInputList(config: ToolWizardConfig, view: InputListView, ownHeading?: Markup): Markup {
  const toolId = config.toolId;
  const heading = inputListHeading(config, view.entries);
  const headingMarkup = ownHeading ?? (heading.count > 0 ? html`<h3 class="title is-6 app-input-heading" data-removal-report tabindex="-1">${heading.text}</h3>` : "");
  const rows =
    view.entries.length > 0
      ? html`<ul class="app-entries">${view.entries.map((entry) => renderEntry(toolId, view, entry, config.foldersOnly !== true))}</ul>`
      : "";
  const busy = isInputBusy(view.entries) ? "Scanning your folder…" : "";
  return html`<div class="app-input-step" data-input-list="${view.role}">${renderAlert(config, view)}${renderRefusedBanner(config, view)}${renderPickerArea(config, view)}${headingMarkup}${rows}<p class="app-input-busy" role="status" aria-live="polite">${busy}</p></div>`;
}

export function linkInputId(toolId: string): string {
  return `link-input-${toolId}`;
}

export function renderLinkBox(toolId: string, record: ToolWizardState): Markup {
  const text = record.urlText !== "" ? record.urlText : record.urls.join("\n");
  const id = linkInputId(toolId);
  return html`<div class="field"><label class="label" for="${id}">Paste links</label><div class="control"><textarea class="textarea" id="${id}" rows="6" placeholder="https://..." data-action="sync-url-input" data-tool-id="${toolId}" spellcheck="false">${text}</textarea></div></div>`;
}

export function renderInputStep(config: ToolWizardConfig, record: ToolWizardState): Markup {
  if (config.showUrlInput) {
    return renderLinkBox(config.toolId, record);
  }
  return renderInputList(config, inputListOf(record, "input"));
}
