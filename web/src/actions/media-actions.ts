// What the controls of the audio and video screens do: each changes the tool's wizard record
// and asks for one render; changes inside an edit tool's sequence overlay patch it in place.
import { dragToReorder } from "./drag-reorder";
import type { ActionEvent, ActionHandler, PageController } from "../domain/page-controller";
import {
  chooseAudioFormat,
  chooseAudioGoal,
  chooseAudioPreset,
  chooseMp3Channels,
  chooseMp3Quality,
  chooseMp3Size,
  closeAudioCustomOverlay,
  finishAudioCustomOverlay,
  openAudioCustomOverlay,
} from "../tools/audio-convert/rules";
import { afterAudioTemplateChosen, audioEditRules, audioEditTiles } from "../tools/audio-edit/rules";
import {
  addEdit,
  cancelSequenceOverlay,
  chooseEditTemplate,
  finishSequenceOverlay,
  moveEdit,
  openSequenceOverlay,
  removeEdit,
  sequenceOf,
  setCatalogSearch,
  toggleEditSettings,
  toggleFavoriteKind,
  updateEdit,
  type EditToolRules,
} from "../domain/edit-sequence";
import {
  chooseVideoFormat,
  chooseVideoFps,
  chooseVideoGoal,
  chooseVideoQuality,
  chooseVideoResolution,
  finishVideoCustomOverlay,
} from "../tools/video-convert/rules";
import { videoEditRules } from "../tools/video-edit/rules";
import { chooseMergeTransition, typeMergeLength } from "../tools/video-merge/rules";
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
} from "../tools/video-edit/rules-controls";
import {
  dragVisual,
  moveVisual,
  readTransitionLength,
  removeVisual,
  resetVisualOrder,
  stepImageDuration,
  syncVisualOrderPaths,
} from "../tools/video-from-audio/rules";
import { flattenInputPaths } from "../domain/tool-input";
import type { ScreenRecord, ToolWizardState } from "../domain/wizard-state";
import { storeWizardRecord, wizardRecord } from "./wizard-actions";
import { controlId } from "../tools/video-edit/screen-controls";
import { audioEditView } from "../tools/audio-edit/screen";
import { patchSequenceOverlay } from "../ui/tools/edit-sequence-patch";
import { videoEditView } from "../tools/video-edit/screen";

type Change = (record: ToolWizardState, element: HTMLElement) => ToolWizardState;

// A handler that applies one change to the record of the element's tool, then renders.
function change(apply: Change): ActionHandler {
  return (element, _event, controller) => {
    const toolId = element.dataset.toolId ?? "";
    storeWizardRecord(controller, toolId, apply(wizardRecord(controller, toolId), element));
    controller.render();
  };
}

const value = (element: HTMLElement) => element.dataset.value ?? "";
const index = (element: HTMLElement) => Number(element.dataset.index ?? -1);
const rulesOf = (element: HTMLElement): EditToolRules => (element.dataset.toolId === "video_edit" ? videoEditRules : audioEditRules);

const audioConvertActions = {
  "audio-convert-goal": change((record, element) => chooseAudioGoal(record, index(element))),
  "audio-convert-open": change(openAudioCustomOverlay),
  "audio-convert-format": change((record, element) => chooseAudioFormat(record, value(element))),
  "audio-convert-preset": change((record, element) => chooseAudioPreset(record, value(element))),
  "audio-convert-quality": change((record, element) => chooseMp3Quality(record, Number(value(element)))),
  "audio-convert-size": change((record, element) => chooseMp3Size(record, value(element))),
  "audio-convert-channels": change((record, element) => chooseMp3Channels(record, value(element))),
  "audio-convert-done": change(finishAudioCustomOverlay),
  "audio-convert-cancel": change(closeAudioCustomOverlay),
};

const videoConvertActions = {
  "video-convert-goal": change((record, element) => chooseVideoGoal(record, index(element))),
  "video-convert-open": change((record) => ({ ...record, videoConvertAdvancedOpen: true })),
  "video-convert-format": change((record, element) => chooseVideoFormat(record, value(element))),
  "video-convert-quality": change((record, element) => chooseVideoQuality(record, Number(value(element)))),
  "video-convert-resolution": change((record, element) => chooseVideoResolution(record, value(element))),
  "video-convert-fps": change((record, element) => chooseVideoFps(record, value(element))),
  "video-convert-done": change(finishVideoCustomOverlay),
  "video-convert-cancel": change((record) => ({ ...record, videoConvertAdvancedOpen: false })),
};

function chooseTemplate(record: ToolWizardState, element: HTMLElement, id: string): ToolWizardState {
  const rules = rulesOf(element);
  const next = chooseEditTemplate(rules, record, id);
  return rules === audioEditRules && id !== "" ? afterAudioTemplateChosen(next, id) : next;
}

// The video editor first asks the core for the first input's frame size, for the crop presets.
export const openEditSequence: ActionHandler = async (element, _event, controller) => {
  const toolId = element.dataset.toolId ?? "";
  const rules = rulesOf(element);
  if (rules === videoEditRules) {
    const first = flattenInputPaths(wizardRecord(controller, toolId).inputEntries)[0];
    let reference = DEFAULT_PROBE_REF;
    if (first !== undefined) {
      try {
        const size = await controller.backend.probeVideoDimensions(first);
        reference = size.width > 0 && size.height > 0 ? { width: size.width, height: size.height } : DEFAULT_PROBE_REF;
      } catch {
        reference = DEFAULT_PROBE_REF;
      }
    }
    const record = wizardRecord(controller, toolId);
    storeWizardRecord(controller, toolId, {
      ...openSequenceOverlay(rules, record),
      videoEditProbeRef: reference,
      videoEditResizeAdvanced: false,
      videoEditCropAdvanced: false,
    });
  } else {
    storeWizardRecord(controller, toolId, openSequenceOverlay(rules, wizardRecord(controller, toolId)));
  }
  controller.render();
};

// Stores a changed record of an edit tool; the open sequence overlay is patched in place where
// it can be, else the page is drawn again. `touched` is the card whose control made the change.
function storeEdit(controller: PageController, toolId: string, next: ToolWizardState, touched?: number): void {
  const before = wizardRecord(controller, toolId);
  storeWizardRecord(controller, toolId, next);
  const view = toolId === "video_edit" ? videoEditView : audioEditView;
  controller.patchOrRender((root) =>
    patchSequenceOverlay(root, view, before, wizardRecord(controller, toolId), controller.state.helpersSetup, touched),
  );
}

// A change inside the sequence overlay.
function sequenceChange(apply: Change): ActionHandler {
  return (element, _event, controller) => {
    const toolId = element.dataset.toolId ?? "";
    const touched = element.dataset.index === undefined ? undefined : index(element);
    storeEdit(controller, toolId, apply(wizardRecord(controller, toolId), element), touched);
  };
}

const editActions = {
  "edit-template": change((record, element) => chooseTemplate(record, element, value(element))),
  "edit-template-select": change((record, element) => chooseTemplate(record, element, (element as HTMLSelectElement).value)),
  "edit-open-sequence": openEditSequence,
  "edit-search": change((record, element) => setCatalogSearch(rulesOf(element), record, (element as HTMLInputElement).value)),
  "edit-add": sequenceChange((record, element) => addEdit(rulesOf(element), record, value(element))),
  "edit-move-up": sequenceChange((record, element) => moveEdit(rulesOf(element), record, index(element), -1)),
  "edit-move-down": sequenceChange((record, element) => moveEdit(rulesOf(element), record, index(element), 1)),
  "edit-settings": sequenceChange((record, element) => toggleEditSettings(rulesOf(element), record, index(element))),
  "edit-favorite": sequenceChange((record, element) => toggleFavoriteKind(rulesOf(element), record, value(element))),
  "edit-remove": sequenceChange((record, element) => removeEdit(rulesOf(element), record, index(element))),
  "edit-done-sequence": change((record, element) => finishSequenceOverlay(rulesOf(element), record)),
  "edit-cancel-sequence": change((record, element) => cancelSequenceOverlay(rulesOf(element), record)),
  "audio-edit-tile": sequenceChange((record, element) => {
    const operation = sequenceOf(audioEditRules, record)[index(element)];
    const tile = operation ? audioEditTiles(String(operation.kind))[Number(value(element))] : undefined;
    return tile ? updateEdit(audioEditRules, record, index(element), tile.fields) : record;
  }),
};

// Changes to one video edit, from the element's index and field.
function videoEdit(fields: (operation: ScreenRecord, element: HTMLElement, controller: PageController) => ScreenRecord | undefined): ActionHandler {
  return (element, _event, controller) => {
    const record = wizardRecord(controller, "video_edit");
    const operation = record.videoEditOperations[index(element)];
    const update = operation ? fields(operation, element, controller) : undefined;
    if (!update) {
      return;
    }
    storeEdit(controller, "video_edit", updateEdit(videoEditRules, record, index(element), update), index(element));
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
  const record = wizardRecord(controller, "video_edit");
  storeEdit(controller, "video_edit", updateEdit(videoEditRules, record, index(element), { [spec.field]: chosen[0] }), index(element));
};

// Sliders store their value and update their label without a render, so a drag is not cut off.
export const slideEditValue: ActionHandler = (element, _event, controller) => {
  const input = element as HTMLInputElement;
  const slider = Number(input.value);
  const field = fieldName(element);
  const record = wizardRecord(controller, "video_edit");
  const stored = field === "opacity" ? opacityFromSlider(slider) : Math.round(slider);
  storeWizardRecord(controller, "video_edit", updateEdit(videoEditRules, record, index(element), { [field]: stored }));
  const label = controller.root.querySelector(`[data-slider-value="${input.id}"]`);
  if (label) {
    label.textContent = `${Math.round(slider)}%`;
  }
};

// Each keystroke stores the text and draws the card again; the text area keeps its caret.
export const typeEditText: ActionHandler = (element, _event, controller) => {
  const record = wizardRecord(controller, "video_edit");
  storeEdit(controller, "video_edit", updateEdit(videoEditRules, record, index(element), { text: (element as HTMLTextAreaElement).value }), index(element));
};

const videoEditActions: Record<string, { handler: ActionHandler; on?: ActionEvent }> = {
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
      const ref = wizardRecord(controller, "video_edit").videoEditProbeRef ?? DEFAULT_PROBE_REF;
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
    handler: sequenceChange((record, element) =>
      value(element) === "crop"
        ? { ...record, videoEditCropAdvanced: !record.videoEditCropAdvanced }
        : { ...record, videoEditResizeAdvanced: !record.videoEditResizeAdvanced },
    ),
  },
};

const vfaActions = {
  "vfa-open": change((record) => ({ ...syncVisualOrderPaths(record), visualAdvancedOpen: true, transitionDurationDraft: undefined })),
  "vfa-transition": change((record, element) => ({ ...record, transition: value(element) })),
  "vfa-duration": change((record, element) => ({ ...record, imageDurationSeconds: Number(value(element)) })),
  "vfa-duration-step": change((record, element) => stepImageDuration(record, Number(value(element)))),
  "vfa-move-up": change((record, element) => moveVisual(record, index(element), -1)),
  "vfa-move-down": change((record, element) => moveVisual(record, index(element), 1)),
  "vfa-remove": change((record, element) => removeVisual(record, index(element))),
  "vfa-reset-order": change(resetVisualOrder),
  "vfa-done": change((record) => {
    const read = readTransitionLength(record, record.transitionDurationDraft);
    return { ...syncVisualOrderPaths({ ...read, visualOrderMode: "manual" }), transitionDurationDraft: undefined, visualAdvancedOpen: false };
  }),
  "vfa-cancel": change((record) => ({ ...record, transitionDurationDraft: undefined, visualAdvancedOpen: false })),
};

// The typed length is kept as typed until Done or leaving the step reads it.
export const typeTransitionLength: ActionHandler = (element, _event, controller) => {
  const record = wizardRecord(controller, "video_from_audio");
  storeWizardRecord(controller, "video_from_audio", { ...record, transitionDurationDraft: (element as HTMLInputElement).value });
};

export const dragVisualRow: ActionHandler = (element, event, controller) => {
  const from = index(element);
  dragToReorder(event, controller.root, { indexAttribute: "data-visual-index", rowClass: "app-order-row" }, from, (to) => {
    storeWizardRecord(controller, "video_from_audio", dragVisual(wizardRecord(controller, "video_from_audio"), from, to));
    controller.render();
  });
};

const gapOf = (element: HTMLElement) => (element.dataset.gap === undefined ? undefined : Number(element.dataset.gap));

const mergeActions = {
  "merge-transition-mode": change((record, element) =>
    value(element) === "different" || value(element) === "same" ? { ...record, mergeTransitionMode: value(element) as "same" | "different" } : record,
  ),
  "merge-transition": change((record, element) => chooseMergeTransition(record, gapOf(element), value(element))),
};

// Each keystroke stores the length as read and limited; the field keeps the text being typed.
export const typeMergeTransitionLength: ActionHandler = (element, _event, controller) => {
  const record = wizardRecord(controller, "video_merge");
  storeWizardRecord(controller, "video_merge", typeMergeLength(record, gapOf(element), (element as HTMLInputElement).value));
};

const clickActions = (table: Record<string, ActionHandler>) =>
  Object.fromEntries(Object.entries(table).map(([name, handler]) => [name, { handler }]));

export const mediaScreenActions: Record<string, { handler: ActionHandler; on?: ActionEvent }> = {
  ...clickActions(audioConvertActions),
  ...clickActions(videoConvertActions),
  ...clickActions(editActions),
  "edit-template-select": { handler: editActions["edit-template-select"], on: "change" },
  "edit-search": { handler: editActions["edit-search"], on: "input" },
  ...videoEditActions,
  ...clickActions(vfaActions),
  "vfa-transition-length": { handler: typeTransitionLength, on: "input" },
  "vfa-drag": { handler: dragVisualRow, on: "pointerdown" },
  ...clickActions(mergeActions),
  "merge-transition-length": { handler: typeMergeTransitionLength, on: "input" },
};
