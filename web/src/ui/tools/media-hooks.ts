// The wizard hooks of the audio and video screens: their step bodies, checks and job keys.
import { audioEditDestinationCheck, audioEditOptionsCheck } from "../../tools/audio-edit/rules";
import { videoEditOptionsCheck } from "../../tools/video-edit/rules";
import { videoCombineProfile } from "../../tools/video-merge/rules";
import { readTransitionLength, syncVisualOrderPaths, visualsCheck } from "../../tools/video-from-audio/rules";
import type { ToolWizardState } from "../../domain/wizard-state";
import type { WizardHooks } from "../../domain/wizard-hooks";
import { renderAudioConvertOptions } from "../../tools/audio-convert/screen";
import { renderAudioEditOptions } from "../../tools/audio-edit/screen";
import { renderVideoConvertOptions } from "../../tools/video-convert/screen";
import { renderVideoEditOptions } from "../../tools/video-edit/screen";
import { renderVisualsStep } from "../../tools/video-from-audio/screen";
import { combineOrderHooks } from "./combine-order";
import { renderMergeOrderLines, renderMergeTransitions } from "../../tools/video-merge/screen";

const optionsBody = (render: (record: ToolWizardState) => ReturnType<typeof renderAudioConvertOptions>) => (record: ToolWizardState, step: string) =>
  step === "options" ? render(record) : undefined;

export const audioConvertHooks: WizardHooks = {
  renderStep: optionsBody(renderAudioConvertOptions),
};

export const videoConvertHooks: WizardHooks = {
  renderStep: optionsBody(renderVideoConvertOptions),
};

export const audioEditHooks: WizardHooks = {
  renderStep: optionsBody(renderAudioEditOptions),
  optionsValidation: audioEditOptionsCheck,
  destinationValidation: audioEditDestinationCheck,
};

export const videoEditHooks: WizardHooks = {
  renderStep: optionsBody(renderVideoEditOptions),
  optionsValidation: videoEditOptionsCheck,
};

// The length field as typed is read when the step is left.
function commitTransitionDraft(record: ToolWizardState): ToolWizardState {
  if (record.transitionDurationDraft === undefined) {
    return record;
  }
  return { ...readTransitionLength(record, record.transitionDurationDraft), transitionDurationDraft: undefined };
}

export const videoFromAudioHooks: WizardHooks = {
  renderStep: (record, step) => (step === "visuals" ? renderVisualsStep(record) : undefined),
  visualsValidation: visualsCheck,
  syncVisualOrder: syncVisualOrderPaths,
  readStepFields: (_root, record) => commitTransitionDraft(record),
  prepareSummary: (record) => syncVisualOrderPaths(commitTransitionDraft(record)),
};

export const videoMergeHooks: WizardHooks = combineOrderHooks(videoCombineProfile, { orderLines: renderMergeOrderLines, rearrangeSection: renderMergeTransitions });
