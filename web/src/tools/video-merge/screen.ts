// Combine Videos: what the video tool adds to the shared combine screens: the transition lines
// of the order step and the "Transitions" section of the rearrange overlay.
import { VIDEO_MERGE_TRANSITION_OPTIONS, gapCount, transitionLabel, transitionsLine, videoCombineProfile } from "./rules";
import type { WizardSlots } from "../../domain/wizard-slots";
import { combineOrderSlots } from "../../ui/tools/combine-order";
import { html, type Markup } from "../../markup";
import { renderChoices, renderOptionSection } from "../../ui/tools/media-controls";
import type { VideoMergeState } from "./rules-record";

const toolId = "video_merge";

export const mergeLengthId = (gap: number | undefined) => (gap === undefined ? "merge-length-same" : `merge-length-gap-${gap}`);

export function renderMergeOrderLines(record: VideoMergeState): Markup {
  return html`<p class="app-option-helper">Transitions require re-processing. Choose No transitions for fastest combine when clips match.</p><p class="app-merge-transitions-line">${transitionsLine(record)}</p>`;
}

function tiles(current: string, gap: number | undefined): Markup {
  return renderChoices(
    { toolId, action: "merge-transition", label: gap === undefined ? "Transition" : `Transition ${gap + 1}`, look: "tile", data: gap === undefined ? {} : { gap } },
    VIDEO_MERGE_TRANSITION_OPTIONS.map((item) => ({ label: item.label, value: item.id, isMarked: item.id === current })),
  );
}

function lengthField(value: number, gap: number | undefined): Markup {
  const id = mergeLengthId(gap);
  const data = gap === undefined ? "" : html` data-gap="${gap}"`;
  return html`<div class="field app-short-field"><label class="label" for="${id}">Transition length (seconds)</label><div class="control"><input class="input" type="number" id="${id}" min="0.1" max="8" step="0.1" value="${String(value)}" data-action="merge-transition-length" data-tool-id="${toolId}"${data}></div></div>`;
}

export function renderMergeTransitions(record: VideoMergeState): Markup {
  const clips = record.mergeOrderPaths.length;
  if (clips < 2) {
    return html``;
  }
  const mode = record.mergeTransitionMode;
  const modes = html`<div class="app-mode-cards is-row" role="radiogroup" aria-label="Transition mode">${(
    [
      ["same", "Use same transition everywhere"],
      ["different", "Use different transitions"],
    ] as const
  ).map(
    ([value, title]) =>
      html`<div class="app-mode-card${mode === value ? " is-active" : ""}"><button type="button" class="app-mode-choice" role="radio" aria-checked="${String(mode === value)}" data-action="merge-transition-mode" data-tool-id="${toolId}" data-value="${value}" data-focus-key="merge-mode:${value}"><span class="app-mode-dot" aria-hidden="true"></span><span class="app-mode-title">${title}</span></button></div>`,
  )}</div>`;
  let body: Markup;
  if (mode === "same") {
    body = html`${tiles(record.mergeUniformTransition, undefined)}${lengthField(record.mergeUniformDuration, undefined)}<p class="app-option-helper">Current: ${transitionLabel(record.mergeUniformTransition)}</p>`;
  } else {
    body = html`${Array.from({ length: gapCount(clips) }, (_, gap) => {
      const transition = record.mergeGapTransitions[gap] ?? "none";
      const length = record.mergeGapDurations[gap] ?? 1;
      return html`<section class="app-gap-panel"><h4 class="app-catalog-heading">Between clip ${gap + 1} and ${gap + 2}</h4>${tiles(transition, gap)}${lengthField(length, gap)}</section>`;
    })}`;
  }
  return renderOptionSection("Transitions", undefined, html`${modes}${body}`);
}

export const videoMergeScreen: WizardSlots<VideoMergeState> = combineOrderSlots<VideoMergeState>(videoCombineProfile, { orderLines: renderMergeOrderLines, rearrangeSection: renderMergeTransitions });
