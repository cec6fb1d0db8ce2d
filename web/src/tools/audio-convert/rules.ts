// Convert Audio Files: the goal cards, the preset table, the MP3 rule and what each control of
import type { AudioConvertState } from "./rules-record";
// the options step and the custom-preset overlay does to the wizard record.

export type AudioFormat = AudioConvertState["audioConvertOutputFormat"];

export interface AudioConvertGoal {
  title: string;
  helper: string;
  format: AudioFormat;
  preset: string;
}

export const AUDIO_CONVERT_GOALS: readonly AudioConvertGoal[] = [
  { title: "High Quality Audio", helper: "Best fidelity • Great for music and professional audio", format: "flac", preset: "archive_flac" },
  { title: "Small File / Share", helper: "Compressed audio • Easier to send and upload", format: "mp3", preset: "voice_notes_mp3" },
  { title: "Podcast / Voice", helper: "Optimized for speech • Clear voice with smaller size", format: "mp3", preset: "podcast_mp3" },
  { title: "Universal Format", helper: "Compatible file • Works on all devices and apps", format: "mp3", preset: "music_mp3" },
];

export interface AudioConvertPreset {
  id: string;
  label: string;
  helper: string;
  format: AudioFormat;
}

export const AUDIO_CONVERT_PRESETS: readonly AudioConvertPreset[] = [
  { id: "voice_notes_mp3", label: "Voice notes MP3", helper: "Mono 96k, small files", format: "mp3" },
  { id: "podcast_mp3", label: "Podcast MP3", helper: "Mono 128k, spoken audio", format: "mp3" },
  { id: "music_mp3", label: "Music MP3", helper: "Stereo 192k", format: "mp3" },
  { id: "music_mp3_320", label: "Music MP3 (320 kbps)", helper: "Stereo 320k, high-quality MP3", format: "mp3" },
  { id: "spoken_aac", label: "Spoken audio AAC", helper: "Mono 96k, compact listening copies", format: "aac" },
  { id: "balanced_aac", label: "Balanced AAC", helper: "Stereo 128k, everyday listening", format: "aac" },
  { id: "high_quality_aac", label: "Higher-quality AAC", helper: "Stereo 192k, better music detail", format: "aac" },
  { id: "archive_flac", label: "Archive FLAC", helper: "Lossless FLAC", format: "flac" },
  { id: "music_master_flac", label: "Music master FLAC", helper: "Lossless stereo, 48kHz", format: "flac" },
  { id: "spoken_ogg", label: "Spoken audio OGG", helper: "Mono 96k, small speech files", format: "ogg" },
  { id: "music_ogg", label: "Music OGG", helper: "Stereo 160k", format: "ogg" },
  { id: "sharing_ogg", label: "Sharing OGG", helper: "Stereo 128k, web-friendly", format: "ogg" },
  { id: "elevator_wav", label: "Elevator WAV", helper: "Mono 44.1kHz, tiny 8-bit WAV, no metadata", format: "wav" },
  { id: "editing_wav", label: "Editing WAV", helper: "Stereo 48kHz, roomy files for editing", format: "wav" },
  { id: "studio_wav", label: "Studio WAV", helper: "Stereo 48kHz 24-bit, extra detail", format: "wav" },
];

export interface AudioFormatEntry {
  id: AudioFormat;
  overlayLabel: string;
  shortName: string;
  defaultPreset: string;
}

export const AUDIO_CONVERT_FORMATS: readonly AudioFormatEntry[] = [
  { id: "mp3", overlayLabel: "MP3 (Most common)", shortName: "MP3", defaultPreset: "music_mp3" },
  { id: "aac", overlayLabel: "AAC", shortName: "AAC", defaultPreset: "balanced_aac" },
  { id: "flac", overlayLabel: "FLAC (Lossless)", shortName: "FLAC", defaultPreset: "archive_flac" },
  { id: "ogg", overlayLabel: "OGG", shortName: "OGG", defaultPreset: "sharing_ogg" },
  { id: "wav", overlayLabel: "WAV", shortName: "WAV", defaultPreset: "editing_wav" },
];

export const MP3_QUALITY_TIERS = ["Small File", "Recommended", "High Quality"] as const;

export const MP3_SIZE_CHOICES: ReadonlyArray<{ value: string; label: string }> = [
  { value: "auto", label: "Auto" },
  { value: "128", label: "Smaller" },
  { value: "192", label: "Standard" },
  { value: "320", label: "Best quality" },
];

export const MP3_CHANNEL_CHOICES: ReadonlyArray<{ value: string; label: string }> = [
  { value: "stereo", label: "Stereo" },
  { value: "mono", label: "Voice only" },
];

export function audioFormatEntry(format: string): AudioFormatEntry {
  return AUDIO_CONVERT_FORMATS.find((entry) => entry.id === format) ?? AUDIO_CONVERT_FORMATS[0];
}

export function audioPresetLabel(id: string): string {
  return AUDIO_CONVERT_PRESETS.find((preset) => preset.id === id)?.label ?? id;
}

export function audioPresetsOfFormat(format: string): AudioConvertPreset[] {
  return AUDIO_CONVERT_PRESETS.filter((preset) => preset.format === format);
}

// The MP3 preset the quality, size and channel controls give.
export function mp3PresetFor(tier: number, size: string, channels: string): string {
  const mono = channels === "mono";
  if (size === "auto") {
    return tier <= 0 ? "voice_notes_mp3" : tier >= 2 ? "music_mp3_320" : "music_mp3";
  }
  if (size === "320") {
    return mono ? "podcast_mp3" : "music_mp3_320";
  }
  if (size === "192") {
    return "music_mp3";
  }
  return mono ? "podcast_mp3" : "music_mp3";
}

const mp3Preset = (record: AudioConvertState) =>
  mp3PresetFor(record.audioConvertMp3QualityTier, record.audioConvertMp3Bitrate, record.audioConvertMp3Channels);

// A card is marked while it is the active goal and format and preset are still its own.
export function isAudioGoalMarked(record: AudioConvertState, goal: number): boolean {
  const own = AUDIO_CONVERT_GOALS[goal];
  return (
    record.audioConvertActiveGoal === goal &&
    own !== undefined &&
    record.audioConvertOutputFormat === own.format &&
    record.preset === own.preset
  );
}

export function chooseAudioGoal(record: AudioConvertState, goal: number): AudioConvertState {
  const own = AUDIO_CONVERT_GOALS[goal];
  if (!own) {
    return record;
  }
  return { ...record, audioConvertActiveGoal: goal, audioConvertOutputFormat: own.format, preset: own.preset, audioConvertCustomOverlayOpen: false };
}

export function chooseAudioFormat(record: AudioConvertState, format: string): AudioConvertState {
  const entry = AUDIO_CONVERT_FORMATS.find((item) => item.id === format);
  return entry ? { ...record, audioConvertOutputFormat: entry.id, preset: entry.defaultPreset } : record;
}

export function chooseAudioPreset(record: AudioConvertState, preset: string): AudioConvertState {
  return AUDIO_CONVERT_PRESETS.some((item) => item.id === preset) ? { ...record, preset } : record;
}

export function chooseMp3Quality(record: AudioConvertState, tier: number): AudioConvertState {
  const next = { ...record, audioConvertMp3QualityTier: tier, audioConvertMp3Bitrate: "auto" };
  return { ...next, preset: mp3Preset(next) };
}

export function chooseMp3Size(record: AudioConvertState, size: string): AudioConvertState {
  const next = { ...record, audioConvertMp3Bitrate: size };
  return { ...next, preset: mp3Preset(next) };
}

export function chooseMp3Channels(record: AudioConvertState, channels: string): AudioConvertState {
  const next = { ...record, audioConvertMp3Channels: channels };
  return { ...next, preset: mp3Preset(next) };
}

// The MP3 controls that give each MP3 preset, so the overlay opens on the preset in force.
const mp3Controls: Readonly<Record<string, Pick<AudioConvertState, "audioConvertMp3QualityTier" | "audioConvertMp3Bitrate" | "audioConvertMp3Channels">>> = {
  voice_notes_mp3: { audioConvertMp3QualityTier: 0, audioConvertMp3Bitrate: "auto", audioConvertMp3Channels: "mono" },
  podcast_mp3: { audioConvertMp3QualityTier: 1, audioConvertMp3Bitrate: "128", audioConvertMp3Channels: "mono" },
  music_mp3: { audioConvertMp3QualityTier: 1, audioConvertMp3Bitrate: "auto", audioConvertMp3Channels: "stereo" },
  music_mp3_320: { audioConvertMp3QualityTier: 2, audioConvertMp3Bitrate: "auto", audioConvertMp3Channels: "stereo" },
};

export function openAudioCustomOverlay(record: AudioConvertState): AudioConvertState {
  const controls = record.audioConvertOutputFormat === "mp3" && mp3Preset(record) !== record.preset ? mp3Controls[record.preset] : undefined;
  return { ...record, ...controls, audioConvertCustomOverlayOpen: true };
}

// Done: the preset the overlay shows is taken; it stays the goal's while it is still the goal's own.
export function finishAudioCustomOverlay(record: AudioConvertState): AudioConvertState {
  const format = record.audioConvertOutputFormat;
  let preset = record.preset;
  if (format === "mp3") {
    preset = mp3Preset(record);
  } else if (!audioPresetsOfFormat(format).some((item) => item.id === preset)) {
    preset = audioFormatEntry(format).defaultPreset;
  }
  const next = { ...record, preset, audioConvertCustomOverlayOpen: false };
  return isAudioGoalMarked(next, next.audioConvertActiveGoal) ? next : { ...next, audioConvertActiveGoal: -1 };
}

// Cancel and the backdrop: the choices made stay, the goal marker keeps its value.
export function closeAudioCustomOverlay(record: AudioConvertState): AudioConvertState {
  return { ...record, audioConvertCustomOverlayOpen: false };
}

export function audioSelectionLine(record: AudioConvertState): string {
  return `${audioFormatEntry(record.audioConvertOutputFormat).shortName} • ${audioPresetLabel(record.preset)}`;
}
