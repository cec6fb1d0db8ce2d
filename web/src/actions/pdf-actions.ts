// What the split and lock/unlock controls do. Password texts go from the fields into the
// wizard record and nowhere else.
import type { ActionHandler, PageController } from "../domain/page-controller";
import { passwordDestinationOf, passwordMarker, type PdfPasswordMode } from "../tools/pdf-password/rules";
import { readPagesPerChunk } from "../tools/pdf-split/rules";
import { getToolWizardState } from "../domain/wizard";
import { type ToolWizardState } from "../domain/wizard-state";
import { preparePasswordDestination, readPasswordFields } from "../tools/pdf-password/screen";
import { readSplitFields } from "../tools/pdf-split/screen";
import { destinationOverlayHandlers } from "./destination-overlay";
import { changeRecord } from "./wizard-actions";

type Change = (record: ToolWizardState) => ToolWizardState;

function change(controller: PageController, element: HTMLElement, update: Change): ToolWizardState {
  const toolId = element.dataset.toolId ?? "";
  changeRecord(controller, toolId, update);
  return getToolWizardState(controller.state, toolId);
}

const rendering = (update: (record: ToolWizardState, element: HTMLElement, controller: PageController) => ToolWizardState): ActionHandler =>
  (element, _event, controller) => {
    change(controller, element, (record) => update(record, element, controller));
    controller.render();
  };

// Split options.
const splitModes = new Set(["all_pages", "specific_pages", "every_n_pages"]);
const imageNameModes = new Set(["original_filename_suffix", "simple_number"]);

export const splitChooseMode = rendering((record, element, controller) => {
  const mode = element.dataset.value ?? "";
  const read = readSplitFields(controller.root, record);
  return splitModes.has(mode) ? { ...read, splitMode: mode } : read;
});

export const splitSyncPages = rendering((record, element) => ({ ...record, splitPagesSpec: (element as HTMLInputElement).value }));

// Stored at each keystroke without a render, so a field emptied on the way to a new number
// keeps what is being typed.
export const splitSyncChunk: ActionHandler = (element, _event, controller) => {
  change(controller, element, (record) => ({ ...record, splitPagesPerChunk: readPagesPerChunk((element as HTMLInputElement).value) }));
};

export const splitOpenMore = rendering((record, _element, controller) => ({ ...readSplitFields(controller.root, record), splitExtraOptionsOpen: true }));
export const splitCloseMore = rendering((record) => ({ ...record, splitExtraOptionsOpen: false }));
export const splitDoneMore = rendering((record, _element, controller) => ({ ...readSplitFields(controller.root, record), splitExtraOptionsOpen: false }));
export const splitToggleImages = rendering((record) => ({ ...record, splitExtractImages: !record.splitExtractImages }));
export const splitChooseImageNames = rendering((record, element) => {
  const mode = element.dataset.value ?? "";
  return imageNameModes.has(mode) ? { ...record, splitImageNameMode: mode } : record;
});

// Lock and unlock.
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
const passwordOverlay = destinationOverlayHandlers({
  flag: "passwordDestinationOverlayOpen",
  readFields: (controller, toolId) => changeRecord(controller, toolId, (record) => readPasswordFields(controller.root, record)),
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

export const pdfActions: Record<string, { handler: ActionHandler; on?: "click" | "change" | "input" }> = {
  "split-choose-mode": { handler: splitChooseMode },
  "split-sync-pages": { handler: splitSyncPages, on: "input" },
  "split-sync-chunk": { handler: splitSyncChunk, on: "input" },
  "split-open-more": { handler: splitOpenMore },
  "split-close-more": { handler: splitCloseMore },
  "split-done-more": { handler: splitDoneMore },
  "split-toggle-images": { handler: splitToggleImages },
  "split-choose-image-names": { handler: splitChooseImageNames },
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
