// What the lock/unlock controls do. Password texts go from the fields into the wizard record
// and nowhere else.
import type { ActionHandler, PageController } from "../../domain/page-controller";
import type { ActionTable } from "../../domain/tool-definition";
import { getToolWizardState } from "../../domain/wizard";
import { changeRecord } from "../../actions/wizard-actions";
import { destinationOverlayHandlers } from "../../actions/destination-overlay";
import { passwordDestinationOf, passwordMarker, type PdfPasswordMode } from "./rules";
import { preparePasswordDestination, readPasswordFields } from "./screen";
import type { PdfPasswordState } from "./rules-record";

type Change = (record: PdfPasswordState) => PdfPasswordState;

function change(controller: PageController, element: HTMLElement, update: Change): PdfPasswordState {
  const toolId = element.dataset.toolId ?? "";
  changeRecord<PdfPasswordState>(controller, toolId, update);
  return getToolWizardState<PdfPasswordState>(controller.state, toolId);
}

const rendering = (update: (record: PdfPasswordState, element: HTMLElement, controller: PageController) => PdfPasswordState): ActionHandler =>
  (element, _event, controller) => {
    change(controller, element, (record) => update(record, element, controller));
    controller.render();
  };

export const passwordSync = rendering((record, _element, controller) => readPasswordFields(controller.root, record));

export const passwordChooseMode = rendering((record, element, controller) => {
  const mode = element.dataset.value as PdfPasswordMode;
  if (mode !== "protect" && mode !== "unlock") {
    return record;
  }
  const read = readPasswordFields(controller.root, record);
  const settings = passwordDestinationOf(read.passwordDestination, mode);
  return { ...read, passwordMode: mode, passwordDestination: { ...settings, uniqueSubstring: passwordMarker(mode) } };
});

export const passwordToggleShow = rendering((record, _element, controller) => ({
  ...readPasswordFields(controller.root, record),
  passwordShowPassword: !record.passwordShowPassword,
}));

export const passwordChooseDestinationMode = rendering((record, element, controller) => {
  const mode = element.dataset.mode;
  if (mode !== "in_place" && mode !== "output_directory") {
    return record;
  }
  const read = readPasswordFields(controller.root, record);
  return { ...read, passwordDestination: { ...passwordDestinationOf(read.passwordDestination, read.passwordMode), mode } };
});

export const passwordSyncFolder = rendering((record, _element, controller) => readPasswordFields(controller.root, record));

// Done needs a folder when copies go into one.
const passwordOverlay = destinationOverlayHandlers<PdfPasswordState>({
  flag: "passwordDestinationOverlayOpen",
  readFields: (controller, toolId) => changeRecord<PdfPasswordState>(controller, toolId, (record) => readPasswordFields(controller.root, record)),
  canClose: (record) => {
    const settings = passwordDestinationOf(record.passwordDestination, record.passwordMode);
    return settings.mode !== "output_directory" || settings.outputDirectory.trim() !== "";
  },
  prepareClosed: preparePasswordDestination,
});

export const passwordChooseFolder: ActionHandler = async (element, _event, controller) => {
  change(controller, element, (record) => readPasswordFields(controller.root, record));
  const chosen = await controller.backend.pickFolder();
  if (!chosen) {
    return;
  }
  change(controller, element, (record) => ({
    ...record,
    passwordDestination: { ...passwordDestinationOf(record.passwordDestination, record.passwordMode), outputDirectory: chosen },
  }));
  controller.render();
};

export const pdfPasswordActions: ActionTable = {
  "password-sync": { handler: passwordSync, on: "input" },
  "password-choose-mode": { handler: passwordChooseMode },
  "password-toggle-show": { handler: passwordToggleShow, on: "change" },
  "password-open-destination": { handler: passwordOverlay.open },
  "password-choose-destination-mode": { handler: passwordChooseDestinationMode },
  "password-sync-folder": { handler: passwordSyncFolder, on: "input" },
  "password-cancel-destination": { handler: passwordOverlay.cancel },
  "password-close-destination": { handler: passwordOverlay.close },
  "password-choose-folder": { handler: passwordChooseFolder },
};
