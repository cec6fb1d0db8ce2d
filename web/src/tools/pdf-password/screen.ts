// The "Lock Or Unlock PDFs" screens: the mode tiles and password fields, and the tool's own
// destination card and overlay. The password fields carry no value in their markup: their
// texts are set through the DOM after each render (`fillPasswordFields`).
import {
  parsePasswordDestination,
  passwordDestinationBullets,
  passwordDestinationMessage,
  passwordDestinationOf,
  passwordHelperLine,
  passwordOptionsMessage,
  PDF_PASSWORD_MODE_OPTIONS,
  resolvePasswordDestination,
  serializePasswordDestination,
  type PasswordDestinationMode,
} from "./rules";
import type { AppState } from "../../domain/app-state";
import type { DestinationContext } from "../../domain/wizard-state";
import type { WizardSlots } from "../../domain/wizard-slots";
import { renderIcon } from "../../ui/icons";
import { html, type Markup } from "../../markup";
import { renderOverlayShell } from "../../ui/widgets/overlay";
import { renderSummaryList } from "../../ui/tools/combine-order";
import type { PdfPasswordState } from "./rules-record";

export const PASSWORD_TOOL_ID = "pdf_password";
export const PASSWORD_PREFERENCE_KEY = "destination_pdf_password";

export const passwordFieldId = (toolId: string, field: "password" | "confirm") => `password-${field}-${toolId}`;
export const passwordFolderFieldId = (toolId: string) => `password-folder-${toolId}`;

const settingsOf = (record: PdfPasswordState) => passwordDestinationOf(record.passwordDestination, record.passwordMode);

function renderFields(record: PdfPasswordState): Markup {
  const toolId = record.toolId;
  const type = record.passwordShowPassword ? "text" : "password";
  const field = (id: string, label: string) =>
    html`<div class="field app-password-field"><label class="label" for="${id}">${label}</label><div class="control"><input class="input" type="${type}" id="${id}" data-action="password-sync" data-tool-id="${toolId}" autocomplete="new-password" spellcheck="false" aria-describedby="${passwordFieldId(toolId, "password")}-helper"></div></div>`;
  const confirm = record.passwordMode === "protect" ? field(passwordFieldId(toolId, "confirm"), "Confirm password") : "";
  const helperId = `${passwordFieldId(toolId, "password")}-helper`;
  return html`<div class="app-password-fields">${field(passwordFieldId(toolId, "password"), "Password")}${confirm}</div><p class="help app-password-helper" id="${helperId}">${passwordHelperLine(record)}</p><label class="checkbox app-password-show"><input type="checkbox" data-action="password-toggle-show" data-tool-id="${toolId}" data-focus-key="password-show:${toolId}"${record.passwordShowPassword ? html` checked` : ""}> Show password</label>`;
}

export function renderPasswordOptionsStep(record: PdfPasswordState): Markup {
  const toolId = record.toolId;
  const tiles = PDF_PASSWORD_MODE_OPTIONS.map((option) => {
    const isChosen = option.id === record.passwordMode;
    const check = isChosen ? html`<span class="app-preset-check">${renderIcon("check", 16)}</span>` : "";
    return html`<button type="button" class="app-preset-card app-tile${isChosen ? " is-active" : ""}" role="radio" aria-checked="${String(isChosen)}" data-action="password-choose-mode" data-tool-id="${toolId}" data-value="${option.id}" data-focus-key="password-mode:${toolId}:${option.id}"><span class="app-preset-top"><span class="app-tile-icon">${renderIcon(option.icon, 22)}</span>${check}</span><span class="app-preset-title">${option.label}</span><span class="app-preset-helper">${option.helper}</span></button>`;
  });
  return html`<div class="app-preset-cards" role="radiogroup" aria-label="Lock or unlock">${tiles}</div>${renderFields(record)}`;
}

const modeCards = (record: PdfPasswordState): Array<{ mode: PasswordDestinationMode; title: string; helper: string }> => {
  const unlock = record.passwordMode === "unlock";
  return [
    { mode: "in_place", title: unlock ? "Unlock in place" : "Lock in place", helper: "Update the original PDF files where they already are." },
    { mode: "output_directory", title: unlock ? "Create unlocked copy" : "Create locked copy", helper: "Save new copies in a folder you choose." },
  ];
};

function renderBullets(record: PdfPasswordState): Markup {
  return renderSummaryList(passwordDestinationBullets(settingsOf(record), record.passwordMode, record.passwordDefaultSaveFolder));
}

function renderDestinationOverlay(record: PdfPasswordState): Markup {
  const toolId = record.toolId;
  const settings = settingsOf(record);
  const cards = modeCards(record).map((card) => {
    const isActive = card.mode === settings.mode;
    const id = passwordFolderFieldId(toolId);
    const field = isActive && card.mode === "output_directory"
      ? html`<div class="field app-mode-field"><label class="label" for="${id}">Save folder</label><div class="field has-addons"><div class="control is-expanded"><input class="input" type="text" id="${id}" value="${settings.outputDirectory}" data-action="password-sync-folder" data-tool-id="${toolId}" spellcheck="false" autocomplete="off"></div><div class="control"><button type="button" class="button" data-action="password-choose-folder" data-tool-id="${toolId}" data-focus-key="password-choose-folder:${toolId}"><span class="icon">${renderIcon("folder-open", 16)}</span><span>Choose folder</span></button></div></div></div>`
      : "";
    return html`<div class="app-mode-card${isActive ? " is-active" : ""}"><button type="button" class="app-mode-choice" role="radio" aria-checked="${String(isActive)}" data-action="password-choose-destination-mode" data-tool-id="${toolId}" data-mode="${card.mode}" data-focus-key="password-destination:${toolId}:${card.mode}"><span class="app-mode-dot" aria-hidden="true"></span><span><span class="app-mode-title">${card.title}</span><span class="app-mode-helper">${card.helper}</span></span></button>${field}</div>`;
  });
  const blocked = settings.mode === "output_directory" && settings.outputDirectory.trim() === "";
  const body = html`<div class="app-mode-cards" role="radiogroup" aria-label="Where files go">${cards}</div><section class="app-current-settings"><h3 class="title is-6">Current settings</h3>${renderBullets(record)}</section>`;
  return renderOverlayShell({
    title: "Change destination",
    subtitle: "Update the original files, or save new copies in a folder you pick.",
    bodyHtml: body,
    toolId,
    cancelAction: "password-cancel-destination",
    doneAction: "password-close-destination",
    doneDisabled: blocked,
    doneTooltip: blocked ? "Choose a folder to continue." : "",
    frameClass: "app-destination-overlay",
  });
}

export function renderPasswordDestinationStep(record: PdfPasswordState): Markup {
  const toolId = record.toolId;
  const card = html`<section class="box app-card app-destination-card"><h3 class="title is-6 app-card-heading">${renderIcon("folder-open", 18)}<span>Save location</span></h3>${renderBullets(record)}<button type="button" class="button" data-action="password-open-destination" data-tool-id="${toolId}" data-focus-key="password-open-destination:${toolId}">Change destination</button></section>`;
  return html`${card}${record.passwordDestinationOverlayOpen ? renderDestinationOverlay(record) : ""}`;
}

// After a render: the two password fields get the record's texts through their value property.
export function fillPasswordFields(root: ParentNode, state: AppState): void {
  const record = state.toolWizardStates[PASSWORD_TOOL_ID] as PdfPasswordState | undefined;
  if (!record) {
    return;
  }
  const password = root.querySelector<HTMLInputElement>(`#${passwordFieldId(PASSWORD_TOOL_ID, "password")}`);
  const confirm = root.querySelector<HTMLInputElement>(`#${passwordFieldId(PASSWORD_TOOL_ID, "confirm")}`);
  if (password) {
    password.value = record.password;
  }
  if (confirm) {
    confirm.value = record.passwordConfirm;
  }
}

// Both password fields and, while the overlay is open, the folder field back into the record.
export function readPasswordFields(root: ParentNode, record: PdfPasswordState): PdfPasswordState {
  const toolId = record.toolId;
  const password = root.querySelector<HTMLInputElement>(`#${passwordFieldId(toolId, "password")}`);
  const confirm = root.querySelector<HTMLInputElement>(`#${passwordFieldId(toolId, "confirm")}`);
  const folder = record.passwordDestinationOverlayOpen ? root.querySelector<HTMLInputElement>(`#${passwordFolderFieldId(toolId)}`) : null;
  const next: PdfPasswordState = {
    ...record,
    password: password ? password.value : record.password,
    passwordConfirm: confirm ? confirm.value : record.passwordConfirm,
  };
  return folder ? { ...next, passwordDestination: { ...settingsOf(next), outputDirectory: folder.value } } : next;
}

export function preparePasswordDestination(record: PdfPasswordState, context: DestinationContext): PdfPasswordState {
  if (record.passwordDestinationOverlayOpen) {
    return { ...record, passwordDefaultSaveFolder: context.defaultSaveFolder ?? record.passwordDefaultSaveFolder };
  }
  const remembered = parsePasswordDestination(context.preferenceValues?.[PASSWORD_PREFERENCE_KEY]);
  const settings = resolvePasswordDestination(settingsOf(record), remembered, context.defaultSaveFolder, record.passwordMode);
  return { ...record, passwordDestination: { ...settings }, passwordDefaultSaveFolder: context.defaultSaveFolder ?? record.passwordDefaultSaveFolder };
}

export const pdfPasswordScreen: WizardSlots<PdfPasswordState> = {
  options: {
    check: (record) => {
      const message = passwordOptionsMessage(record);
      return message === "" ? { ok: true } : { ok: false, hint: message };
    },
    render: (record, step) => (step === "options" ? renderPasswordOptionsStep(record) : undefined),
    readFields: readPasswordFields,
  },
  destination: {
    render: renderPasswordDestinationStep,
    check: (record) => {
      const message = passwordDestinationMessage(settingsOf(record));
      return message === "" ? { ok: true } : { ok: false, hint: message };
    },
    primaryLabel: (record) => (record.passwordMode === "unlock" ? "Unlock PDF files" : "Lock PDF files"),
    prepare: preparePasswordDestination,
    preferenceUpdates: (record) => ({ [PASSWORD_PREFERENCE_KEY]: serializePasswordDestination(settingsOf(record)) }),
    closeOverlays: (record) => ({ ...record, passwordDestinationOverlayOpen: false }),
  },
};
