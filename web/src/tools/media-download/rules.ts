// The link download tool's rules: the link list, the quality cards, the remembered download
// folder and word, the reset and the summary of where files go.
import { DEFAULT_UNIQUE_SUBSTRING, parsePreferenceParts, serializePreferenceParts } from "../../domain/destination";
import type { DestinationContext } from "../../domain/wizard-state";
import type { MediaDownloadState } from "./rules-record";

export interface MediaDownloadQualityPreset {
  id: string;
  title: string;
  subtitle: string;
}

export const MEDIA_DOWNLOAD_QUALITY_PRESETS: readonly MediaDownloadQualityPreset[] = [
  { id: "best", title: "Best quality", subtitle: "Use the highest quality available." },
  { id: "balanced", title: "Balanced", subtitle: "A good default for everyday downloads." },
  { id: "small", title: "Smaller file", subtitle: "Prefer smaller files when possible." },
  { id: "audio_only", title: "Audio only", subtitle: "Save sound only." },
];

export const MEDIA_DOWNLOAD_PREFERENCE_KEY = "destination_media_download";

export interface MediaDownloadDestinationSettings {
  folder: string;
  uniqueSubstring: string;
}

export interface MediaDownloadDestinationContext {
  savedDestination: MediaDownloadDestinationSettings;
  defaultSaveFolder: string | undefined;
}

export interface MediaDownloadSummaryItem {
  text: string;
  tone: "ok" | "issue";
}

// "folder=…;unique=…" with both values escaped, so a folder holding ";", "=" or "%" comes back whole.
export function parseMediaDownloadDestinationPreference(text?: string | null): MediaDownloadDestinationSettings {
  const settings: MediaDownloadDestinationSettings = { folder: "", uniqueSubstring: DEFAULT_UNIQUE_SUBSTRING };
  for (const [key, value] of parsePreferenceParts(text)) {
    if (key === "folder") {
      settings.folder = value.trim();
    } else if (key === "unique") {
      settings.uniqueSubstring = value.trim() || DEFAULT_UNIQUE_SUBSTRING;
    }
  }
  return settings;
}

export function serializeMediaDownloadDestinationPreference(settings: MediaDownloadDestinationSettings): string {
  return serializePreferenceParts([
    ["folder", settings.folder.trim()],
    ["unique", settings.uniqueSubstring.trim() || DEFAULT_UNIQUE_SUBSTRING],
  ]);
}

export function mediaDownloadDestinationFromPreferences(
  key: string,
  values: Readonly<Record<string, string>>,
): MediaDownloadDestinationSettings {
  return parseMediaDownloadDestinationPreference(Object.hasOwn(values, key) ? values[key] : undefined);
}

export function mediaDownloadDestinationPreferenceUpdateFromWizard(key: string, record: MediaDownloadState): Record<string, string> {
  return {
    [key]: serializeMediaDownloadDestinationPreference({
      folder: record.mediaOutputDirectory,
      uniqueSubstring: record.mediaUniqueSubstring,
    }),
  };
}

export function buildMediaDownloadDestinationContext(
  key: string,
  values: Readonly<Record<string, string>>,
  defaultSaveFolder: string | undefined,
): MediaDownloadDestinationContext {
  return { savedDestination: mediaDownloadDestinationFromPreferences(key, values), defaultSaveFolder };
}

export function mediaDestinationContextFrom(context: DestinationContext): MediaDownloadDestinationContext {
  return buildMediaDownloadDestinationContext(MEDIA_DOWNLOAD_PREFERENCE_KEY, context.preferenceValues, context.defaultSaveFolder);
}

export function resolveMediaDownloadDestinationDefaults(
  record: MediaDownloadState,
  context: MediaDownloadDestinationContext,
): { folder: string; uniqueSubstring: string; defaultSaveFolder: string } {
  const folder =
    record.mediaOutputDirectory.trim() ||
    context.savedDestination.folder.trim() ||
    (context.defaultSaveFolder ?? "").trim();
  return {
    folder,
    uniqueSubstring: record.mediaUniqueSubstring.trim() || context.savedDestination.uniqueSubstring,
    defaultSaveFolder: context.defaultSaveFolder ?? record.mediaDefaultSaveFolder ?? "",
  };
}

export function prepareMediaDownloadDestinationDefaults(
  record: MediaDownloadState,
  context: MediaDownloadDestinationContext,
): MediaDownloadState {
  const resolved = resolveMediaDownloadDestinationDefaults(record, context);
  return {
    ...record,
    mediaOutputDirectory: resolved.folder,
    mediaUniqueSubstring: resolved.uniqueSubstring,
    mediaDefaultSaveFolder: resolved.defaultSaveFolder,
  };
}

export function wizardForMediaDownloadReset(record: MediaDownloadState, context: MediaDownloadDestinationContext): MediaDownloadState {
  const cleared: MediaDownloadState = {
    ...record,
    activeStep: "input",
    urlText: "",
    urls: [],
    preset: "best",
    safeFilenames: false,
    convertForCompatibility: false,
    resumeUrlIndex: undefined,
    result: undefined,
    mediaDestinationOverlayOpen: false,
  };
  return prepareMediaDownloadDestinationDefaults(cleared, context);
}

export function effectiveMediaDownloadFolder(folder: string, defaultSaveFolder: string | undefined): string {
  return folder.trim() || (defaultSaveFolder ?? "").trim();
}

export function mediaDownloadDestinationSummaryItems(
  settings: MediaDownloadDestinationSettings,
  defaultSaveFolder: string | undefined,
): MediaDownloadSummaryItem[] {
  const folder = effectiveMediaDownloadFolder(settings.folder, defaultSaveFolder);
  const word = settings.uniqueSubstring.trim();
  return [
    folder !== ""
      ? { text: `Save everything into ${folder}.`, tone: "ok" }
      : { text: "No folder selected yet", tone: "issue" },
    {
      text:
        word !== ""
          ? `Get a unique name with "${word}" and a timestamp if a file with that name already exists.`
          : "Get a unique name with a timestamp if a file with that name already exists.",
      tone: "ok",
    },
  ];
}
