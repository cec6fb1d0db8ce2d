// What the split controls do.
import type { ActionHandler, PageController } from "../../domain/page-controller";
import type { ActionTable } from "../../domain/tool-definition";
import { getToolWizardState } from "../../domain/wizard";
import { changeRecord } from "../../actions/wizard-actions";
import { readPagesPerChunk } from "./rules";
import { readSplitFields } from "./screen";
import type { PdfSplitState } from "./rules-record";

type Change = (record: PdfSplitState) => PdfSplitState;

function change(controller: PageController, element: HTMLElement, update: Change): PdfSplitState {
  const toolId = element.dataset.toolId ?? "";
  changeRecord<PdfSplitState>(controller, toolId, update);
  return getToolWizardState<PdfSplitState>(controller.state, toolId);
}

const rendering = (update: (record: PdfSplitState, element: HTMLElement, controller: PageController) => PdfSplitState): ActionHandler =>
  (element, _event, controller) => {
    change(controller, element, (record) => update(record, element, controller));
    controller.render();
  };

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

export const pdfSplitActions: ActionTable = {
  "split-choose-mode": { handler: splitChooseMode },
  "split-sync-pages": { handler: splitSyncPages, on: "input" },
  "split-sync-chunk": { handler: splitSyncChunk, on: "input" },
  "split-open-more": { handler: splitOpenMore },
  "split-close-more": { handler: splitCloseMore },
  "split-done-more": { handler: splitDoneMore },
  "split-toggle-images": { handler: splitToggleImages },
  "split-choose-image-names": { handler: splitChooseImageNames },
};
