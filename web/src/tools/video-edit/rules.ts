// Edit Video Files: the edit kinds and their first values, the templates, the catalogue, card
// summaries, the 33-key records of the operations text and the options step's check.
import type { EditToolRules, EditTemplateEntry } from "../../domain/edit-sequence";
import type { ScreenRecord } from "../../domain/wizard-state";
import type { StepCheck } from "../../domain/wizard-slots";
import type { VideoEditState } from "./rules-record";

const newEdits: Readonly<Record<string, ScreenRecord>> = {
  trim: { start_seconds: 0, duration_seconds: 30, end_seconds: 30, keep_mode: "duration" },
  resize: { width: 1280, height: 720 },
  compress: { tier: "balanced" },
  speed: { multiplier: 1, keep_natural_audio_pitch: true },
  fade: { fade_in_seconds: 0, fade_out_seconds: 1, also_fade_audio: true },
  crop: { crop_x: 0, crop_y: 0, crop_width: 640, crop_height: 360 },
  rotate: { rotation: "clockwise_90" },
  flip: { flip: "horizontal" },
  background_music: { music_path: "", volume_percent: 30, music_fade_in_seconds: 2, music_fade_out_seconds: 2, loop_if_shorter: false },
  captions: { captions_path: "", captions_vertical_position: "bottom", style: "white_shadow", text_size: "medium" },
  watermark: { image_path: "", position: "top_right", size: "small", opacity: 0.7 },
  text_titles: {
    text: "Your text here",
    position: "center",
    style: "simple",
    text_size: "medium",
    entire_video: true,
    text_start_seconds: 0,
    text_end_seconds: 5,
  },
  normalize_audio: {},
  mute: {},
  stabilize: {},
};

export function defaultVideoOperationForKind(kind: string): ScreenRecord {
  return { kind, ...(Object.hasOwn(newEdits, kind) ? newEdits[kind] : {}) };
}

export const VIDEO_EDIT_BUILTIN_TEMPLATES: readonly EditTemplateEntry[] = [
  {
    id: "builtin-tiktok",
    name: "Optimize for TikTok",
    subtitle: "Vertical-friendly size and social upload settings",
    operations: [
      { kind: "resize", width: 1080, height: 1920, fit: "pad" },
      { kind: "compress", tier: "social_media" },
      { kind: "normalize_audio" },
    ],
  },
  {
    id: "builtin-youtube",
    name: "Prepare for YouTube",
    subtitle: "Full HD with balanced quality",
    operations: [
      { kind: "resize", width: 1920, height: 1080, fit: "pad" },
      { kind: "compress", tier: "balanced" },
    ],
  },
  {
    id: "builtin-email",
    name: "Compress for Email",
    subtitle: "Smaller files for easy sharing",
    operations: [
      { kind: "resize", width: 854, height: 480, fit: "shrink" },
      { kind: "compress", tier: "smaller_file" },
    ],
  },
];

export const VIDEO_EDIT_CATEGORIES = ["Basic", "Transform", "Quality", "Audio", "Effects"] as const;

export const VIDEO_EDIT_CATALOG = [
  { kind: "trim", category: "Basic", label: "Trim", helper: "Keep part of the video" },
  { kind: "crop", category: "Basic", label: "Crop", helper: "Focus on part of the frame" },
  { kind: "resize", category: "Transform", label: "Resize", helper: "Change width and height" },
  { kind: "rotate", category: "Transform", label: "Rotate", helper: "Turn the video" },
  { kind: "flip", category: "Transform", label: "Flip", helper: "Mirror the video" },
  { kind: "speed", category: "Transform", label: "Speed", helper: "Make it faster or slower" },
  { kind: "compress", category: "Quality", label: "Compress", helper: "Make files smaller" },
  { kind: "stabilize", category: "Quality", label: "Stabilize", helper: "Reduce shaky motion" },
  { kind: "normalize_audio", category: "Audio", label: "Normalize audio", helper: "Balance loud and quiet parts" },
  { kind: "mute", category: "Audio", label: "Mute audio", helper: "Remove sound" },
  { kind: "background_music", category: "Audio", label: "Background music", helper: "Add a music track" },
  { kind: "fade", category: "Effects", label: "Fade", helper: "Fade in or out" },
  { kind: "captions", category: "Effects", label: "Captions", helper: "Add subtitles" },
  { kind: "watermark", category: "Effects", label: "Watermark", helper: "Add a logo or image" },
  { kind: "text_titles", category: "Effects", label: "Text titles", helper: "Add text on screen" },
] as const;

export const VIDEO_EDIT_FAVORITE_KINDS = ["background_music", "text_titles", "trim"];

const onceOnlyKinds = new Set(["mute", "normalize_audio", "background_music", "captions", "watermark"]);

const num = (value: unknown, fallback: number): number => {
  const read = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(read) ? read : fallback;
};
const text = (value: unknown, fallback: string): string => (typeof value === "string" ? value : fallback);
const flag = (value: unknown, fallback: boolean): boolean => (typeof value === "boolean" ? value : fallback);

export function videoEditSummary(operation: ScreenRecord): string {
  switch (operation.kind) {
    case "trim":
      return `Keep ${num(operation.duration_seconds, 30)} seconds starting at ${num(operation.start_seconds, 0)} seconds`;
    case "resize":
      return `Resize to ${num(operation.width, 0)}×${num(operation.height, 0)}`;
    case "compress":
      return "Make the file smaller";
    case "normalize_audio":
      return "Balance loud and quiet parts";
    case "mute":
      return "Remove sound";
    case "speed":
      return `Change speed to ${Math.round(num(operation.multiplier, 1) * 100)}%`;
    case "fade":
      return `Fade in ${num(operation.fade_in_seconds, 0)}s and fade out ${num(operation.fade_out_seconds, 0)}s`;
    case "crop":
      return `Crop to ${num(operation.crop_width, 0)}×${num(operation.crop_height, 0)}`;
    case "background_music":
      return "Add background music";
    case "captions":
      return "Add captions";
    case "watermark":
      return "Add a watermark";
    case "text_titles": {
      const title = text(operation.text, "").trim();
      return title === "" ? "Add on-screen text" : `Add title: ${title}`;
    }
    case "stabilize":
      return "Stabilize";
    default:
      return "";
  }
}

// One edit as the core reads it: all 33 keys in their order, each from the edit or its fallback.
export function videoOperationRecord(operation: ScreenRecord): ScreenRecord {
  const kind = String(operation.kind);
  const ranged = kind === "text_titles" && operation.entire_video === false;
  const isCrop = kind === "crop";
  const keepShape = operation.resize_maintain_aspect === true;
  return {
    kind,
    start_seconds: ranged ? num(operation.text_start_seconds, 0) : num(operation.start_seconds, 0),
    duration_seconds: num(operation.duration_seconds, 30),
    end_seconds: ranged ? num(operation.text_end_seconds, 5) : num(operation.end_seconds, 30),
    keep_mode: text(operation.keep_mode, "duration"),
    width: isCrop ? num(operation.crop_width, 0) : num(operation.width, 0),
    height: isCrop ? num(operation.crop_height, 0) : keepShape ? 0 : num(operation.height, 0),
    fit: text(operation.fit, "exact"),
    tier: text(operation.tier, "balanced"),
    multiplier: num(operation.multiplier, 1),
    keep_natural_audio_pitch: flag(operation.keep_natural_audio_pitch, true),
    fade_in_seconds: num(operation.fade_in_seconds, 0),
    fade_out_seconds: num(operation.fade_out_seconds, 0),
    also_fade_audio: flag(operation.also_fade_audio, true),
    x: num(operation.crop_x, 0),
    y: num(operation.crop_y, 0),
    rotation: text(operation.rotation, "clockwise_90"),
    flip: text(operation.flip, "horizontal"),
    music_path: text(operation.music_path, ""),
    volume_percent: num(operation.volume_percent, 30),
    music_fade_in_seconds: num(operation.music_fade_in_seconds, 2),
    music_fade_out_seconds: num(operation.music_fade_out_seconds, 2),
    loop_if_shorter: flag(operation.loop_if_shorter, false),
    captions_path: text(operation.captions_path, ""),
    vertical_position: text(operation.captions_vertical_position, "bottom"),
    image_path: text(operation.image_path, ""),
    opacity: num(operation.opacity, 0.7),
    position: text(operation.position, "top_right"),
    size: text(operation.size, "small"),
    text: text(operation.text, ""),
    style: text(operation.style, "simple"),
    text_size: text(operation.text_size, "medium"),
    entire_video: flag(operation.entire_video, true),
  };
}

export function videoOperationsJson(record: VideoEditState): string {
  return JSON.stringify(record.videoEditOperations.map(videoOperationRecord));
}

export function videoEditOptionsCheck(record: VideoEditState): StepCheck {
  const operations = record.videoEditOperations;
  if (operations.length === 0) {
    return { ok: false, hint: "Add at least one edit before you continue." };
  }
  const blank = (value: unknown) => text(value, "").trim() === "";
  for (const operation of operations) {
    let hint: string | undefined;
    switch (operation.kind) {
      case "trim": {
        const kept =
          operation.keep_mode === "end_time"
            ? num(operation.end_seconds, 0) - num(operation.start_seconds, 0)
            : num(operation.duration_seconds, 0);
        hint = kept <= 0 ? "Trim length must be greater than 0 seconds." : undefined;
        break;
      }
      case "background_music":
        hint = blank(operation.music_path) ? "Choose a music file for background music." : undefined;
        break;
      case "captions":
        hint = blank(operation.captions_path) ? "Choose a captions file." : undefined;
        break;
      case "watermark":
        hint = blank(operation.image_path) ? "Choose an image for the watermark." : undefined;
        break;
      case "text_titles":
        hint = blank(operation.text) ? "Enter text for the title overlay." : undefined;
        break;
      case "speed": {
        const multiplier = num(operation.multiplier, 1);
        hint = multiplier < 0.5 || multiplier > 4 ? "Choose a speed between half as fast and four times as fast." : undefined;
        break;
      }
      default:
        break;
    }
    if (hint) {
      return { ok: false, hint };
    }
  }
  return { ok: true };
}

export const videoEditRules: EditToolRules = {
  toolId: "video_edit",
  fields: {
    operations: "videoEditOperations",
    custom: "videoEditUseCustomSequence",
    open: "videoEditSequenceOverlayOpen",
    expanded: "videoEditExpandedOperationIndex",
    favorites: "videoEditFavoriteKinds",
    search: "videoEditCatalogSearch",
    templates: "videoEditTemplates",
  },
  catalog: VIDEO_EDIT_CATALOG,
  categories: VIDEO_EDIT_CATEGORIES,
  builtinTemplates: VIDEO_EDIT_BUILTIN_TEMPLATES,
  favoritesOnlyThere: true,
  isOnceOnly: (kind) => onceOnlyKinds.has(kind),
  defaultOperationForKind: defaultVideoOperationForKind,
  summary: videoEditSummary,
};
