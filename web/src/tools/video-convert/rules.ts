// Convert Video Files: the goal cards, the preset per format and quality tier, the summary
import type { VideoConvertState } from "./rules-record";
// names and what each control of the options step and the custom-preset overlay does.

export type VideoFormat = VideoConvertState["videoConvertOutputFormat"];
export type VideoResolution = VideoConvertState["videoConvertResolution"];
export type VideoFps = VideoConvertState["videoConvertFps"];

export interface VideoConvertGoal {
  title: string;
  helper: string;
  format: VideoFormat;
  preset: string;
}

export const VIDEO_CONVERT_GOALS: readonly VideoConvertGoal[] = [
  { title: "Social Media Video", helper: "Ready for Instagram, TikTok, YouTube • Good quality, fast upload", format: "mp4", preset: "mp4_balanced" },
  { title: "High Quality Video", helper: "Keeps maximum quality • Best for archiving or professional use", format: "mp4", preset: "mp4_best_quality" },
  { title: "Small File Size", helper: "Easier to share via messaging or email • Smaller file", format: "mp4", preset: "mp4_small_file" },
  { title: "Device Compatible", helper: "Works on most phones, tablets, and computers • Universal format", format: "avi", preset: "avi_high_compatibility" },
  { title: "Extract Audio Only", helper: "Turns video into audio file • Great for podcasts, music, voice", format: "audio", preset: "audio_only_balanced" },
  { title: "GIF / Short Loop", helper: "Converts clip into a shareable animation • No sound", format: "gif", preset: "gif_balanced" },
];

export interface VideoFormatEntry {
  id: VideoFormat;
  overlayLabel: string;
  shortName: string;
  // Presets for tier 0, 1 and 2; tier 1 is the format's default.
  presets: readonly [string, string, string];
}

export const VIDEO_CONVERT_FORMATS: readonly VideoFormatEntry[] = [
  { id: "mp4", overlayLabel: "MP4 (Recommended)", shortName: "MP4", presets: ["mp4_best_quality", "mp4_balanced", "mp4_small_file"] },
  { id: "mkv", overlayLabel: "MKV", shortName: "MKV", presets: ["mkv_lossless_archive", "mkv_high_quality", "mkv_efficient"] },
  { id: "mov", overlayLabel: "MOV", shortName: "MOV", presets: ["mov_best_quality", "mov_balanced", "mov_balanced"] },
  { id: "webm", overlayLabel: "WebM", shortName: "WebM", presets: ["webm_best_quality", "webm_balanced", "webm_small_fast"] },
  { id: "avi", overlayLabel: "AVI", shortName: "AVI", presets: ["avi_high_compatibility", "avi_balanced", "avi_small_file"] },
  { id: "gif", overlayLabel: "GIF", shortName: "GIF", presets: ["gif_best_quality", "gif_balanced", "gif_tiny"] },
  { id: "audio", overlayLabel: "Audio only", shortName: "Audio only", presets: ["audio_only_high_quality", "audio_only_balanced", "audio_only_small_file"] },
];

export const VIDEO_QUALITY_TIERS = ["Best Quality", "Recommended", "Smaller File"] as const;

export const VIDEO_RESOLUTIONS: ReadonlyArray<{ value: VideoResolution; label: string; scale: string }> = [
  { value: "original", label: "Keep Original", scale: "" },
  { value: "1080p", label: "Full HD (1080p)", scale: "1920:-2" },
  { value: "720p", label: "HD (720p)", scale: "1280:-2" },
  { value: "480p", label: "SD (480p)", scale: "854:-2" },
];

export const VIDEO_FRAME_RATES: ReadonlyArray<{ value: VideoFps; label: string }> = [
  { value: "original", label: "Keep Original" },
  { value: "60", label: "Smooth (60 fps)" },
  { value: "30", label: "Standard (30 fps)" },
];

const presetNames: Readonly<Record<string, string>> = {
  mp4_balanced: "Balanced",
  mov_balanced: "Balanced",
  webm_balanced: "Balanced",
  gif_balanced: "Balanced",
  audio_only_balanced: "Balanced",
  mp4_best_quality: "Best Quality",
  mp4_small_file: "Small File",
  mkv_lossless_archive: "Lossless Archive",
  mkv_high_quality: "High Quality",
  avi_high_compatibility: "High Compatibility",
};

export function videoPresetName(id: string): string {
  return Object.hasOwn(presetNames, id) ? presetNames[id] : id.replace(/_/g, " ");
}

export function videoFormatEntry(format: string): VideoFormatEntry {
  return VIDEO_CONVERT_FORMATS.find((entry) => entry.id === format) ?? VIDEO_CONVERT_FORMATS[0];
}

export function videoPresetFor(format: string, tier: number): string {
  const presets = videoFormatEntry(format).presets;
  return presets[tier <= 0 ? 0 : tier >= 2 ? 2 : 1];
}

// Frame size and rate apply to these formats only.
export function videoFormatTakesSize(format: string): boolean {
  return format !== "gif" && format !== "audio";
}

export function videoScaleOption(resolution: string): string {
  return VIDEO_RESOLUTIONS.find((entry) => entry.value === resolution)?.scale ?? "";
}

export function isVideoGoalMarked(record: VideoConvertState, goal: number): boolean {
  const own = VIDEO_CONVERT_GOALS[goal];
  return (
    record.videoConvertActiveGoal === goal &&
    own !== undefined &&
    record.videoConvertOutputFormat === own.format &&
    record.preset === own.preset
  );
}

export function chooseVideoGoal(record: VideoConvertState, goal: number): VideoConvertState {
  const own = VIDEO_CONVERT_GOALS[goal];
  if (!own) {
    return record;
  }
  return {
    ...record,
    videoConvertActiveGoal: goal,
    videoConvertOutputFormat: own.format,
    preset: own.preset,
    videoConvertAdvancedOpen: false,
    videoConvertQualityTier: 1,
    videoConvertResolution: "original",
    videoConvertFps: "original",
  };
}

export function chooseVideoFormat(record: VideoConvertState, format: string): VideoConvertState {
  const entry = VIDEO_CONVERT_FORMATS.find((item) => item.id === format);
  if (!entry) {
    return record;
  }
  const next: VideoConvertState = { ...record, videoConvertOutputFormat: entry.id, preset: entry.presets[1], videoConvertQualityTier: 1 };
  return videoFormatTakesSize(entry.id) ? next : { ...next, videoConvertResolution: "original", videoConvertFps: "original" };
}

export function chooseVideoQuality(record: VideoConvertState, tier: number): VideoConvertState {
  return { ...record, videoConvertQualityTier: tier, preset: videoPresetFor(record.videoConvertOutputFormat, tier) };
}

export function chooseVideoResolution(record: VideoConvertState, value: string): VideoConvertState {
  const entry = VIDEO_RESOLUTIONS.find((item) => item.value === value);
  return entry ? { ...record, videoConvertResolution: entry.value } : record;
}

export function chooseVideoFps(record: VideoConvertState, value: string): VideoConvertState {
  const entry = VIDEO_FRAME_RATES.find((item) => item.value === value);
  return entry ? { ...record, videoConvertFps: entry.value } : record;
}

// The overlay opens on the tier that gives the preset in force, so a goal's settings show as they are.
export function openVideoCustomOverlay(record: VideoConvertState): VideoConvertState {
  const tier = videoFormatEntry(record.videoConvertOutputFormat).presets.indexOf(record.preset);
  return { ...record, videoConvertAdvancedOpen: true, videoConvertQualityTier: tier === -1 ? record.videoConvertQualityTier : tier };
}

// Done keeps the goal when the overlay still gives its own settings, else the preset is custom.
export function finishVideoCustomOverlay(record: VideoConvertState): VideoConvertState {
  const next = { ...record, preset: videoPresetFor(record.videoConvertOutputFormat, record.videoConvertQualityTier), videoConvertAdvancedOpen: false };
  const unchanged = isVideoGoalMarked(next, next.videoConvertActiveGoal) && next.videoConvertResolution === "original" && next.videoConvertFps === "original";
  return unchanged ? next : { ...next, videoConvertActiveGoal: -1 };
}

// A chosen size is a box the video fits within, its shape kept and never enlarged.
export function videoSelectionLine(record: VideoConvertState): string {
  const line = `${videoFormatEntry(record.videoConvertOutputFormat).shortName} • ${videoPresetName(record.preset)}`;
  const size = videoFormatTakesSize(record.videoConvertOutputFormat)
    ? VIDEO_RESOLUTIONS.find((entry) => entry.value === record.videoConvertResolution && entry.scale !== "")
    : undefined;
  return size ? `${line} • fits within ${size.label}` : line;
}
