// What the link download screens' controls do: the switches and the destination overlay.
import type { ActionHandler, PageController } from "../../domain/page-controller";
import { effectiveMediaDownloadFolder } from "./rules";
import { readMediaDestinationFields } from "./screen";
import { changeRecord } from "../../actions/wizard-actions";
import { destinationOverlayHandlers } from "../../actions/destination-overlay";
import type { MediaDownloadState } from "./rules-record";

const toolIdOf = (element: HTMLElement) => element.dataset.toolId ?? "";

function readFields(controller: PageController, toolId: string): void {
  changeRecord<MediaDownloadState>(controller, toolId, (record) => readMediaDestinationFields(controller.root, record));
}

export const toggleMediaOption: ActionHandler = (element, _event, controller) => {
  const toolId = toolIdOf(element);
  const checked = (element as HTMLInputElement).checked;
  const option = element.dataset.optionId;
  changeRecord<MediaDownloadState>(controller, toolId, (record) => {
    if (option === "safe-filenames") {
      return { ...record, safeFilenames: checked };
    }
    return option === "convert-compatibility" ? { ...record, convertForCompatibility: checked } : record;
  });
  controller.render();
};

const mediaOverlay = destinationOverlayHandlers<MediaDownloadState>({
  flag: "mediaDestinationOverlayOpen",
  readFields,
  canClose: (record) => effectiveMediaDownloadFolder(record.mediaOutputDirectory, record.mediaDefaultSaveFolder) !== "",
  saveAlways: true,
});

export const syncMediaDestinationField: ActionHandler = (element, _event, controller) => {
  const toolId = toolIdOf(element);
  const value = (element as HTMLInputElement).value;
  const field = element.dataset.fieldId;
  changeRecord<MediaDownloadState>(controller, toolId, (record) => {
    if (field === "folder") {
      return { ...record, mediaOutputDirectory: value };
    }
    return field === "unique" ? { ...record, mediaUniqueSubstring: value } : record;
  });
  controller.render();
};

export const handleChooseMediaOutputDir: ActionHandler = async (element, _event, controller) => {
  const toolId = toolIdOf(element);
  readFields(controller, toolId);
  const chosen = await controller.backend.pickFolder();
  if (!chosen) {
    return;
  }
  changeRecord<MediaDownloadState>(controller, toolId, (record) => ({ ...record, mediaOutputDirectory: chosen }));
  controller.render();
};

export const mediaDownloadActions: Record<string, { handler: ActionHandler; on?: "click" | "change" | "input" }> = {
  "toggle-media-option": { handler: toggleMediaOption, on: "change" },
  "open-media-destination-overlay": { handler: mediaOverlay.open },
  "cancel-media-destination-overlay": { handler: mediaOverlay.cancel },
  "close-media-destination-overlay": { handler: mediaOverlay.close },
  "sync-media-destination-field": { handler: syncMediaDestinationField, on: "input" },
  "choose-media-output-dir": { handler: handleChooseMediaOutputDir },
};
