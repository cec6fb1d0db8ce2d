// The controls inside an expanded video edit card, one panel per edit kind.
import {
  DEFAULT_PROBE_REF,
  FADE_DURATIONS,
  FADE_EFFECTS,
  VIDEO_EDIT_CROP_PRESETS,
  VIDEO_EDIT_FILE_ROWS,
  VIDEO_EDIT_RESIZE_PRESETS,
  computeCenteredAspectCrop,
  isCropMarked,
  isFadeDurationMarked,
  isResizeMarked,
  markedFadeEffect,
  sliderFromOpacity,
  splitSeconds,
  trimSummaryLine,
} from "./rules-controls";
import type { ScreenRecord } from "../../domain/wizard-state";
import { html, type Markup } from "../../markup";
import { renderChoices, renderOptionSection, type ChoiceButton } from "../../ui/tools/media-controls";
import type { VideoEditState } from "./rules-record";

const toolId = "video_edit";

export const controlId = (index: number, name: string) => `video-edit-${index}-${name}`;

const numberOf = (operation: ScreenRecord, name: string, fallback: number) =>
  typeof operation[name] === "number" ? (operation[name] as number) : fallback;
const textOf = (operation: ScreenRecord, name: string, fallback: string) =>
  typeof operation[name] === "string" ? (operation[name] as string) : fallback;

type ValueType = "text" | "number" | "bool";

// Buttons that each set one field of the edit.
function fieldChoices(
  index: number,
  operation: ScreenRecord,
  field: string,
  type: ValueType,
  label: string,
  look: "tile" | "card",
  items: ReadonlyArray<{ label: string; helper?: string; value: string }>,
): Markup {
  const current = String(operation[field]);
  return renderChoices(
    { toolId, action: "video-edit-field", label, look, data: { index, field, type } },
    items.map((item): ChoiceButton => ({ ...item, isMarked: item.value === current })),
  );
}

function numberField(index: number, field: string, label: string, value: number, read: "whole" | "decimal", extra = ""): Markup {
  const id = controlId(index, field);
  return html`<div class="field"><label class="label" for="${id}">${label}</label><div class="control"><input class="input" type="number" id="${id}" value="${String(value)}" min="0"${extra ? html` step="${extra}"` : ""} data-action="video-edit-number" data-tool-id="${toolId}" data-index="${index}" data-field="${field}" data-read="${read}"></div></div>`;
}

function timeRow(index: number, field: string, seconds: number, caption: string): Markup {
  const parts = splitSeconds(seconds);
  const cell = (part: "hours" | "minutes" | "seconds", label: string) => {
    const id = controlId(index, `${field}-${part}`);
    return html`<div class="field"><label class="label" for="${id}">${label}</label><div class="control"><input class="input" type="number" min="0" id="${id}" value="${String(parts[part])}" data-action="video-edit-time" data-tool-id="${toolId}" data-index="${index}" data-field="${field}"></div></div>`;
  };
  return html`<div class="app-time-row" role="group" aria-label="${caption}">${cell("hours", "Hours")}${cell("minutes", "Minutes")}${cell("seconds", "Seconds")}</div>`;
}

function checkBox(index: number, field: string, label: string, checked: boolean): Markup {
  const id = controlId(index, field);
  return html`<label class="checkbox app-check" for="${id}"><input type="checkbox" id="${id}"${checked ? html` checked` : ""} data-action="video-edit-check" data-tool-id="${toolId}" data-index="${index}" data-field="${field}"> ${label}</label>`;
}

function slider(index: number, field: string, label: string, value: number): Markup {
  const id = controlId(index, field);
  return html`<div class="field"><label class="label" for="${id}">${label} <span class="app-slider-value" data-slider-value="${id}">${value}%</span></label><div class="control"><input class="app-slider" type="range" min="0" max="100" step="1" id="${id}" value="${String(value)}" data-action="video-edit-slider" data-tool-id="${toolId}" data-index="${index}" data-field="${field}"></div></div>`;
}

// A chosen path is kept raw and escaped once here.
function fileRow(index: number, kind: string, operation: ScreenRecord): Markup {
  const spec = VIDEO_EDIT_FILE_ROWS[kind];
  const path = textOf(operation, spec.field, "");
  const shown = path === "" ? html`<span class="app-file-none">No file chosen</span>` : html`<span class="app-path">${path}</span>`;
  const clear =
    path === ""
      ? ""
      : html`<button type="button" class="button is-small is-ghost" data-action="video-edit-clear-file" data-tool-id="${toolId}" data-index="${index}" data-field="${spec.field}" data-focus-key="video-edit-clear:${index}">Clear</button>`;
  return renderOptionSection(
    spec.label,
    undefined,
    html`<div class="app-file-row">${shown}<button type="button" class="button is-small" data-action="video-edit-choose-file" data-tool-id="${toolId}" data-index="${index}" data-value="${kind}" data-focus-key="video-edit-choose:${index}">${spec.button}</button>${clear}</div>`,
  );
}

function advancedLink(index: number, which: "resize" | "crop", isAdvanced: boolean): Markup {
  return html`<button type="button" class="button is-small is-ghost app-link-button" data-action="video-edit-advanced" data-tool-id="${toolId}" data-index="${index}" data-value="${which}" data-focus-key="video-edit-advanced:${which}:${index}">${isAdvanced ? "Simple" : "Advanced"}</button>`;
}

const sizeTiles = [
  { label: "Small", value: "small" },
  { label: "Medium", value: "medium" },
  { label: "Large", value: "large" },
];
const verticalTiles = [
  { label: "Top", value: "top" },
  { label: "Center", value: "center" },
  { label: "Bottom", value: "bottom" },
];

function trimPanel(index: number, operation: ScreenRecord): Markup {
  const mode = textOf(operation, "keep_mode", "duration");
  const length =
    mode === "end_time"
      ? renderOptionSection("End time", undefined, timeRow(index, "end_seconds", numberOf(operation, "end_seconds", 30), "End time"))
      : numberField(index, "duration_seconds", "Seconds", numberOf(operation, "duration_seconds", 30), "decimal", "any");
  return html`${renderOptionSection("Start time", undefined, timeRow(index, "start_seconds", numberOf(operation, "start_seconds", 0), "Start time"))}${renderOptionSection(
    "How long to keep",
    undefined,
    fieldChoices(index, operation, "keep_mode", "text", "How long to keep", "tile", [
      { label: "Duration", value: "duration" },
      { label: "End time", value: "end_time" },
    ]),
  )}${length}<p class="app-option-helper" data-trim-summary>${trimSummaryLine(operation)}</p>`;
}

function resizePanel(record: VideoEditState, index: number, operation: ScreenRecord): Markup {
  const advanced = record.videoEditResizeAdvanced;
  const link = advancedLink(index, "resize", advanced);
  if (!advanced) {
    const cards = renderChoices(
      { toolId, action: "video-edit-resize-preset", label: "Video quality", look: "card", data: { index } },
      VIDEO_EDIT_RESIZE_PRESETS.map((preset) => ({
        label: preset.title,
        helper: preset.helper,
        value: `${preset.width}x${preset.height}`,
        isMarked: isResizeMarked(operation, preset.width, preset.height),
      })),
    );
    return renderOptionSection("Video quality", undefined, html`${cards}<p class="app-option-helper">Smaller sizes create smaller files.</p>`, link);
  }
  const keepShape = operation.resize_maintain_aspect === true;
  const height = keepShape ? 0 : numberOf(operation, "height", 1080);
  return renderOptionSection(
    "Video quality",
    "Set width and height in pixels. Height can follow the original shape.",
    html`<div class="app-number-pair">${numberField(index, "width", "Width", numberOf(operation, "width", 1920), "whole")}${numberField(index, "height", "Height", height, "whole")}</div>${checkBox(index, "resize_maintain_aspect", "Keep shape when resizing", keepShape)}<p class="app-option-helper">Most videos look best at 1920×1080. Smaller sizes create smaller files.</p>`,
    link,
  );
}

function cropPanel(record: VideoEditState, index: number, operation: ScreenRecord): Markup {
  const advanced = record.videoEditCropAdvanced;
  const link = advancedLink(index, "crop", advanced);
  if (!advanced) {
    const ref = record.videoEditProbeRef ?? DEFAULT_PROBE_REF;
    const cards = renderChoices(
      { toolId, action: "video-edit-crop-preset", label: "Output shape", look: "card", data: { index } },
      VIDEO_EDIT_CROP_PRESETS.map((preset, position) => ({
        label: preset.title,
        helper: preset.helper,
        value: String(position),
        isMarked: isCropMarked(operation, computeCenteredAspectCrop(ref.width, ref.height, preset.a, preset.b)),
      })),
    );
    return renderOptionSection("Output shape", "Pick the shape that matches where you plan to share your video.", cards, link);
  }
  const fields = (
    [
      ["crop_width", "Width"],
      ["crop_height", "Height"],
      ["crop_x", "Left edge"],
      ["crop_y", "Top edge"],
    ] as const
  ).map(([field, label]) => numberField(index, field, label, numberOf(operation, field, 0), "whole"));
  return renderOptionSection("Output shape", "Fine-tune the crop with exact pixel sizes.", html`<div class="app-number-grid">${fields}</div>`, link);
}

function fadePanel(index: number, operation: ScreenRecord): Markup {
  const effect = markedFadeEffect(operation);
  const effects = renderChoices(
    { toolId, action: "video-edit-fade-effect", label: "Fade effect", look: "card", data: { index } },
    FADE_EFFECTS.map((item) => ({ label: item.title, helper: item.helper, value: item.effect, isMarked: item.effect === effect })),
  );
  const durations = renderChoices(
    { toolId, action: "video-edit-fade-duration", label: "Duration", look: "tile", data: { index } },
    FADE_DURATIONS.map((item) => ({ label: item.label, value: String(item.seconds), isMarked: isFadeDurationMarked(operation, item.seconds) })),
  );
  return html`${renderOptionSection("Fade effect", undefined, effects)}${renderOptionSection("Duration", undefined, durations)}${checkBox(index, "also_fade_audio", "Also fade audio", operation.also_fade_audio !== false)}`;
}

function musicPanel(index: number, operation: ScreenRecord): Markup {
  return html`${fileRow(index, "background_music", operation)}${slider(index, "volume_percent", "Music volume", numberOf(operation, "volume_percent", 30))}${checkBox(index, "music_fade_in_seconds", "Fade in at start", numberOf(operation, "music_fade_in_seconds", 2) > 0)}${checkBox(index, "music_fade_out_seconds", "Fade out at end", numberOf(operation, "music_fade_out_seconds", 2) > 0)}${checkBox(index, "loop_if_shorter", "Loop if shorter than video", operation.loop_if_shorter === true)}`;
}

function watermarkPanel(index: number, operation: ScreenRecord): Markup {
  return html`${fileRow(index, "watermark", operation)}${renderOptionSection(
    "Position",
    undefined,
    fieldChoices(index, operation, "position", "text", "Position", "tile", [
      { label: "Top left", value: "top_left" },
      { label: "Top right", value: "top_right" },
      { label: "Bottom left", value: "bottom_left" },
      { label: "Bottom right", value: "bottom_right" },
    ]),
  )}${renderOptionSection("Size", undefined, fieldChoices(index, operation, "size", "text", "Size", "tile", sizeTiles))}${slider(index, "opacity", "Opacity", sliderFromOpacity(operation.opacity))}`;
}

function captionsPanel(index: number, operation: ScreenRecord): Markup {
  return html`${fileRow(index, "captions", operation)}${renderOptionSection(
    "Position",
    undefined,
    fieldChoices(index, operation, "captions_vertical_position", "text", "Position", "tile", verticalTiles),
  )}${renderOptionSection(
    "Style",
    undefined,
    fieldChoices(index, operation, "style", "text", "Style", "card", [
      { label: "White with shadow", helper: "Easy to read on any background", value: "white_shadow" },
      { label: "Yellow outline", helper: "Bold contrast", value: "yellow_outline" },
      { label: "Black on white", helper: "Subtitle box style", value: "black_box" },
    ]),
  )}${renderOptionSection("Size", undefined, fieldChoices(index, operation, "text_size", "text", "Size", "tile", sizeTiles))}`;
}

function textTitlesPanel(index: number, operation: ScreenRecord): Markup {
  const id = controlId(index, "text");
  const area = html`<div class="field"><label class="label" for="${id}">Text content</label><div class="control"><textarea class="textarea" rows="2" id="${id}" data-action="video-edit-text" data-tool-id="${toolId}" data-index="${index}" data-field="text">${textOf(operation, "text", "")}</textarea></div></div>`;
  const entire = operation.entire_video !== false;
  const range = entire
    ? ""
    : html`${renderOptionSection("Start time", undefined, timeRow(index, "text_start_seconds", numberOf(operation, "text_start_seconds", 0), "Start time"))}${renderOptionSection(
        "End time",
        undefined,
        timeRow(index, "text_end_seconds", numberOf(operation, "text_end_seconds", 5), "End time"),
      )}`;
  return html`${area}${renderOptionSection("Position", undefined, fieldChoices(index, operation, "position", "text", "Position", "tile", verticalTiles))}${renderOptionSection(
    "Style",
    undefined,
    fieldChoices(index, operation, "style", "text", "Style", "card", [
      { label: "Simple", helper: "Clean white text", value: "simple" },
      { label: "Bold", helper: "Thick and impactful", value: "bold" },
      { label: "Outline", helper: "Outlined text", value: "outline" },
      { label: "Shadow", helper: "Soft shadow", value: "shadow" },
    ]),
  )}${renderOptionSection(
    "Size",
    undefined,
    fieldChoices(index, operation, "text_size", "text", "Size", "tile", [...sizeTiles, { label: "X-Large", value: "xlarge" }]),
  )}${renderOptionSection(
    "Duration",
    undefined,
    fieldChoices(index, operation, "entire_video", "bool", "Duration", "tile", [
      { label: "Entire video", value: "true" },
      { label: "Custom time range", value: "false" },
    ]),
  )}${range}`;
}

export function renderVideoEditControls(record: VideoEditState, operation: ScreenRecord, index: number): Markup {
  switch (operation.kind) {
    case "trim":
      return trimPanel(index, operation);
    case "resize":
      return resizePanel(record, index, operation);
    case "compress":
      return renderOptionSection(
        "Compression level",
        undefined,
        fieldChoices(index, operation, "tier", "text", "Compression level", "card", [
          { label: "Best quality", helper: "Larger files, best detail", value: "higher_quality" },
          { label: "Recommended", helper: "Balanced size and quality", value: "balanced" },
          { label: "Small file", helper: "Smaller files for sharing", value: "smaller_file" },
          { label: "Social media ready", helper: "Optimized for uploads", value: "social_media" },
        ]),
      );
    case "rotate":
      return renderOptionSection(
        "Rotate",
        undefined,
        fieldChoices(index, operation, "rotation", "text", "Rotate", "card", [
          { label: "Rotate left", helper: "90° counter-clockwise", value: "counterclockwise_90" },
          { label: "Rotate right", helper: "90° clockwise", value: "clockwise_90" },
          { label: "Upside down", helper: "180° turn", value: "upside_down" },
        ]),
      );
    case "flip":
      return renderOptionSection(
        "Flip",
        undefined,
        fieldChoices(index, operation, "flip", "text", "Flip", "tile", [
          { label: "Flip horizontal", value: "horizontal" },
          { label: "Flip vertical", value: "vertical" },
        ]),
      );
    case "speed":
      return html`${renderOptionSection(
        "Playback speed",
        undefined,
        fieldChoices(
          index,
          operation,
          "multiplier",
          "number",
          "Playback speed",
          "tile",
          [0.5, 0.75, 1.25, 1.5, 2, 4].map((value) => ({ label: `${value}×`, value: String(value) })),
        ),
      )}${checkBox(index, "keep_natural_audio_pitch", "Keep voices sounding natural", operation.keep_natural_audio_pitch !== false)}`;
    case "fade":
      return fadePanel(index, operation);
    case "crop":
      return cropPanel(record, index, operation);
    case "background_music":
      return musicPanel(index, operation);
    case "watermark":
      return watermarkPanel(index, operation);
    case "captions":
      return captionsPanel(index, operation);
    case "text_titles":
      return textTitlesPanel(index, operation);
    default:
      return html``;
  }
}
