// The controls inside an expanded video edit card: resize and crop presets, the centred crop,
// hours-minutes-seconds times, the fade rules and what each control writes into its edit.
import type { ScreenRecord } from "../../domain/wizard-state";

export interface FrameSize {
  width: number;
  height: number;
}

export const DEFAULT_PROBE_REF: FrameSize = { width: 1920, height: 1080 };

export const VIDEO_EDIT_RESIZE_PRESETS = [
  { title: "Full HD", helper: "Great quality, moderate file size", width: 1920, height: 1080 },
  { title: "HD Ready", helper: "Good for most screens", width: 1280, height: 720 },
  { title: "Small File", helper: "Easier to share", width: 854, height: 480 },
  { title: "4K", helper: "Highest detail", width: 3840, height: 2160 },
] as const;

export const VIDEO_EDIT_CROP_PRESETS = [
  { title: "Phone-style vertical", helper: "Short vertical clips · 9:16", a: 9, b: 16 },
  { title: "Wide landscape", helper: "TV-style wide · 16:9", a: 16, b: 9 },
  { title: "Tall portrait", helper: "Portrait feed look · 4:5", a: 4, b: 5 },
  { title: "Square", helper: "Square frame · 1:1", a: 1, b: 1 },
  { title: "Story-style vertical", helper: "Full-height stories · 9:16", a: 9, b: 16 },
  { title: "Ultra-wide", helper: "Extra-wide look · 21:9", a: 21, b: 9 },
] as const;

export interface CropBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The largest box of aspect a:b centred in a W × H frame.
export function computeCenteredAspectCrop(frameWidth: number, frameHeight: number, a: number, b: number): CropBox {
  if (frameWidth <= 0 || frameHeight <= 0 || a <= 0 || b <= 0) {
    return { x: 0, y: 0, width: 640, height: 480 };
  }
  if (frameWidth * b > frameHeight * a) {
    const width = Math.max(1, Math.floor((frameHeight * a) / b));
    return { x: Math.floor((frameWidth - width) / 2), y: 0, width, height: frameHeight };
  }
  const height = Math.max(1, Math.floor((frameWidth * b) / a));
  return { x: 0, y: Math.floor((frameHeight - height) / 2), width: frameWidth, height };
}

export function cropFields(box: CropBox): ScreenRecord {
  return { crop_x: box.x, crop_y: box.y, crop_width: box.width, crop_height: box.height };
}

export function isCropMarked(operation: ScreenRecord, box: CropBox): boolean {
  return (
    operation.crop_x === box.x && operation.crop_y === box.y && operation.crop_width === box.width && operation.crop_height === box.height
  );
}

export function isResizeMarked(operation: ScreenRecord, width: number, height: number): boolean {
  return operation.width === width && operation.height === height;
}

export const resizePresetFields = (width: number, height: number): ScreenRecord => ({ width, height, resize_maintain_aspect: false });

// Keep-shape: height 0 while set; 1080 once cleared.
export const keepShapeFields = (checked: boolean): ScreenRecord =>
  checked ? { resize_maintain_aspect: true, height: 0 } : { resize_maintain_aspect: false, height: 1080 };

const wholeOrZero = (text: string): number => {
  const value = Number.parseInt(text.trim(), 10);
  return Number.isFinite(value) ? value : 0;
};

// A time row's three fields as seconds; unreadable parts count 0, a negative total is 0.
export function timeRowSeconds(hours: string, minutes: string, seconds: string): number {
  const total = wholeOrZero(hours) * 3600 + wholeOrZero(minutes) * 60 + wholeOrZero(seconds);
  return total < 0 ? 0 : total;
}

export function splitSeconds(total: number): { hours: number; minutes: number; seconds: number } {
  const whole = Math.max(0, Math.floor(Number.isFinite(total) ? total : 0));
  return { hours: Math.floor(whole / 3600), minutes: Math.floor(whole / 60) % 60, seconds: whole % 60 };
}

export function clockText(total: number): string {
  const { hours, minutes, seconds } = splitSeconds(total);
  return `${hours}:${String(minutes).padStart(2, "0")}:${String(seconds).padStart(2, "0")}`;
}

const numberField = (operation: ScreenRecord, name: string, fallback: number) =>
  typeof operation[name] === "number" ? (operation[name] as number) : fallback;

export function trimSummaryLine(operation: ScreenRecord): string {
  const start = clockText(numberField(operation, "start_seconds", 0));
  if (operation.keep_mode === "end_time") {
    return `Keep from ${start} to ${clockText(numberField(operation, "end_seconds", 30))}`;
  }
  return `Keep ${numberField(operation, "duration_seconds", 30)} seconds starting at ${start}`;
}

// Whole numbers for sizes and crop values, a decimal for the trim length; nothing when unreadable.
export function readWholeNumber(text: string): number | undefined {
  if (!/^\s*[+-]?\d+(\.\d*)?\s*$/.test(text)) {
    return undefined;
  }
  return Math.trunc(Number(text));
}

export function readDecimal(text: string): number | undefined {
  if (text.trim() === "") {
    return undefined;
  }
  const value = Number(text);
  return Number.isFinite(value) ? value : undefined;
}

export type FadeEffect = "in" | "out" | "both";

export const FADE_EFFECTS: ReadonlyArray<{ effect: FadeEffect; title: string; helper: string }> = [
  { effect: "in", title: "Fade in", helper: "Start fades from black" },
  { effect: "out", title: "Fade out", helper: "End fades to black" },
  { effect: "both", title: "Fade in + out", helper: "Smooth start and end" },
];

export const FADE_DURATIONS = [
  { label: "Quick", seconds: 0.5 },
  { label: "Standard", seconds: 1 },
  { label: "Smooth", seconds: 2 },
] as const;

const fadeSides = (operation: ScreenRecord) => ({
  fadeIn: numberField(operation, "fade_in_seconds", 0),
  fadeOut: numberField(operation, "fade_out_seconds", 0),
});

export function fadeEffectFields(operation: ScreenRecord, effect: FadeEffect): ScreenRecord {
  const { fadeIn, fadeOut } = fadeSides(operation);
  const length = fadeIn === 0 && fadeOut === 0 ? 1 : Math.max(fadeIn, fadeOut);
  return { fade_in_seconds: effect === "out" ? 0 : length, fade_out_seconds: effect === "in" ? 0 : length };
}

export function fadeDurationFields(operation: ScreenRecord, seconds: number): ScreenRecord {
  const { fadeIn, fadeOut } = fadeSides(operation);
  return { fade_in_seconds: fadeIn > 0 ? seconds : 0, fade_out_seconds: fadeOut > 0 ? seconds : 0 };
}

export function markedFadeEffect(operation: ScreenRecord): FadeEffect | undefined {
  const { fadeIn, fadeOut } = fadeSides(operation);
  if (fadeIn > 0 && fadeOut > 0) {
    return "both";
  }
  return fadeIn > 0 ? "in" : fadeOut > 0 ? "out" : undefined;
}

export function isFadeDurationMarked(operation: ScreenRecord, seconds: number): boolean {
  const { fadeIn, fadeOut } = fadeSides(operation);
  return fadeIn === seconds && fadeOut === seconds;
}

export const musicFadeFields = (name: "music_fade_in_seconds" | "music_fade_out_seconds", checked: boolean): ScreenRecord => ({
  [name]: checked ? 2 : 0,
});

export const opacityFromSlider = (value: number): number => value / 100;
export const sliderFromOpacity = (opacity: unknown): number => Math.round((typeof opacity === "number" ? opacity : 0.7) * 100);

export interface FileRowSpec {
  field: "music_path" | "captions_path" | "image_path";
  label: string;
  button: string;
  filter: { name: string; extensions: string[] };
}

export const VIDEO_EDIT_FILE_ROWS: Readonly<Record<string, FileRowSpec>> = {
  background_music: { field: "music_path", label: "Music file", button: "Choose music file", filter: { name: "Audio", extensions: ["mp3", "wav", "aac", "m4a"] } },
  watermark: { field: "image_path", label: "Watermark image", button: "Choose image", filter: { name: "Image", extensions: ["png", "jpg", "jpeg", "webp"] } },
  captions: { field: "captions_path", label: "Captions file", button: "Choose captions file", filter: { name: "Captions", extensions: ["srt", "vtt"] } },
};
