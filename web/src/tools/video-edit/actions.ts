// What the controls of "Edit Videos" do: the shared edit controls, opening the sequence with the
// first input's frame size, and the fields of one edit.
import { editSequenceActions, index, sequenceChange, storeEdit, value } from "../../actions/media-actions";
import { storeWizardRecord, wizardRecord } from "../../actions/wizard-actions";
import { openSequenceOverlay, updateEdit } from "../../domain/edit-sequence";
import type { ActionHandler, PageController } from "../../domain/page-controller";
import type { ActionTable } from "../../domain/tool-definition";
import { flattenInputPaths } from "../../domain/tool-input";
import type { ScreenRecord } from "../../domain/wizard-state";
import { videoEditRules } from "./rules";
import {
  DEFAULT_PROBE_REF,
  VIDEO_EDIT_CROP_PRESETS,
  VIDEO_EDIT_FILE_ROWS,
  computeCenteredAspectCrop,
  cropFields,
  fadeDurationFields,
  fadeEffectFields,
  keepShapeFields,
  musicFadeFields,
  opacityFromSlider,
  readDecimal,
  readWholeNumber,
  resizePresetFields,
  timeRowSeconds,
  type FadeEffect,
} from "./rules-controls";
import { videoEditView } from "./screen";
import { controlId } from "./screen-controls";
import type { VideoEditState } from "./rules-record";

const toolId = "video_edit";

// The editor first asks the core for the first input's frame size, for the crop presets.
export const openEditSequence: ActionHandler = async (_element, _event, controller) => {
  const first = flattenInputPaths(wizardRecord<VideoEditState>(controller, toolId).inputEntries)[0];
  let reference = DEFAULT_PROBE_REF;
  if (first !== undefined) {
    try {
      const size = await controller.backend.probeVideoDimensions(first);
      reference = size.width > 0 && size.height > 0 ? { width: size.width, height: size.height } : DEFAULT_PROBE_REF;
    } catch {
      reference = DEFAULT_PROBE_REF;
    }
  }
  const record = wizardRecord<VideoEditState>(controller, toolId);
  storeWizardRecord(controller, toolId, {
    ...openSequenceOverlay(videoEditRules, record),
    videoEditProbeRef: reference,
    videoEditResizeAdvanced: false,
    videoEditCropAdvanced: false,
  });
  controller.render();
};

// Changes to one video edit, from the element's index and field.
function videoEdit(fields: (operation: ScreenRecord, element: HTMLElement, controller: PageController) => ScreenRecord | undefined): ActionHandler {
  return (element, _event, controller) => {
    const record = wizardRecord<VideoEditState>(controller, toolId);
    const operation = record.videoEditOperations[index(element)];
    const update = operation ? fields(operation, element, controller) : undefined;
    if (!update) {
      return;
    }
    storeEdit(videoEditView, controller, toolId, updateEdit(videoEditRules, record, index(element), update), index(element));
  };
}

const fieldName = (element: HTMLElement) => element.dataset.field ?? "";

function typedValue(element: HTMLElement): unknown {
  const text = value(element);
  if (element.dataset.type === "number") {
    return Number(text);
  }
  return element.dataset.type === "bool" ? text === "true" : text;
}

function timeFromRow(element: HTMLElement, controller: PageController): number {
  const field = fieldName(element);
  const read = (part: string) =>
    controller.root.querySelector<HTMLInputElement>(`#${controlId(index(element), `${field}-${part}`)}`)?.value ?? "";
  return timeRowSeconds(read("hours"), read("minutes"), read("seconds"));
}

const timeFields = new Set(["start_seconds", "end_seconds", "text_start_seconds", "text_end_seconds"]);

export const chooseEditFile: ActionHandler = async (element, _event, controller) => {
  const spec = VIDEO_EDIT_FILE_ROWS[value(element)];
  if (!spec) {
    return;
  }
  const chosen = await controller.backend.pickFiles({ multiple: false, filters: [spec.filter] });
  if (chosen.length === 0) {
    return;
  }
  const record = wizardRecord<VideoEditState>(controller, toolId);
  storeEdit(videoEditView, controller, toolId, updateEdit(videoEditRules, record, index(element), { [spec.field]: chosen[0] }), index(element));
};

// Sliders store their value and update their label without a render, so a drag is not cut off.
export const slideEditValue: ActionHandler = (element, _event, controller) => {
  const input = element as HTMLInputElement;
  const slider = Number(input.value);
  const field = fieldName(element);
  const record = wizardRecord<VideoEditState>(controller, toolId);
  const stored = field === "opacity" ? opacityFromSlider(slider) : Math.round(slider);
  storeWizardRecord(controller, toolId, updateEdit(videoEditRules, record, index(element), { [field]: stored }));
  const label = controller.root.querySelector(`[data-slider-value="${input.id}"]`);
  if (label) {
    label.textContent = `${Math.round(slider)}%`;
  }
};

// Each keystroke stores the text and draws the card again; the text area keeps its caret.
export const typeEditText: ActionHandler = (element, _event, controller) => {
  const record = wizardRecord<VideoEditState>(controller, toolId);
  storeEdit(videoEditView, controller, toolId, updateEdit(videoEditRules, record, index(element), { text: (element as HTMLTextAreaElement).value }), index(element));
};

const videoEditOwnActions: ActionTable = {
  "video-edit-field": { handler: videoEdit((_operation, element) => ({ [fieldName(element)]: typedValue(element) })) },
  "video-edit-resize-preset": {
    handler: videoEdit((_operation, element) => {
      const [width, height] = value(element).split("x").map(Number);
      return resizePresetFields(width, height);
    }),
  },
  "video-edit-crop-preset": {
    handler: videoEdit((_operation, element, controller) => {
      const preset = VIDEO_EDIT_CROP_PRESETS[Number(value(element))];
      const ref = wizardRecord<VideoEditState>(controller, toolId).videoEditProbeRef ?? DEFAULT_PROBE_REF;
      return preset ? cropFields(computeCenteredAspectCrop(ref.width, ref.height, preset.a, preset.b)) : undefined;
    }),
  },
  "video-edit-fade-effect": { handler: videoEdit((operation, element) => fadeEffectFields(operation, value(element) as FadeEffect)) },
  "video-edit-fade-duration": { handler: videoEdit((operation, element) => fadeDurationFields(operation, Number(value(element)))) },
  "video-edit-number": {
    on: "change",
    handler: videoEdit((_operation, element) => {
      const text = (element as HTMLInputElement).value;
      const read = element.dataset.read === "decimal" ? readDecimal(text) : readWholeNumber(text);
      return read === undefined ? undefined : { [fieldName(element)]: read };
    }),
  },
  "video-edit-time": {
    on: "change",
    handler: videoEdit((_operation, element, controller) =>
      timeFields.has(fieldName(element)) ? { [fieldName(element)]: timeFromRow(element, controller) } : undefined,
    ),
  },
  "video-edit-check": {
    on: "change",
    handler: videoEdit((_operation, element) => {
      const checked = (element as HTMLInputElement).checked;
      const field = fieldName(element);
      if (field === "resize_maintain_aspect") {
        return keepShapeFields(checked);
      }
      if (field === "music_fade_in_seconds" || field === "music_fade_out_seconds") {
        return musicFadeFields(field, checked);
      }
      return { [field]: checked };
    }),
  },
  "video-edit-slider": { on: "input", handler: slideEditValue },
  "video-edit-text": { on: "input", handler: typeEditText },
  "video-edit-choose-file": { handler: chooseEditFile },
  "video-edit-clear-file": { handler: videoEdit((_operation, element) => ({ [fieldName(element)]: "" })) },
  "video-edit-advanced": {
    handler: sequenceChange<VideoEditState>(videoEditView, (record, element) =>
      value(element) === "crop"
        ? { ...record, videoEditCropAdvanced: !record.videoEditCropAdvanced }
        : { ...record, videoEditResizeAdvanced: !record.videoEditResizeAdvanced },
    ),
  },
};

export const videoEditActions: ActionTable = {
  ...editSequenceActions(videoEditView, { open: openEditSequence }),
  ...videoEditOwnActions,
};
