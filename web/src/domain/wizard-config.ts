// One static record per tool: which wizard steps it has, what its input step accepts, where
// its destination is remembered and how its steps are labelled.

export interface PresetOption {
  id: string;
  label: string;
  helper: string;
}

export interface StepLabel {
  title: string;
  subtitle: string;
}

export interface StepHeading {
  title: string;
  // One or more lines.
  helper: string | string[];
  infoHint?: string;
}

export type DiscoveryProfile = "pdf" | "pdf_merge" | "video" | "audio";

export interface FieldHint {
  label: string;
  text: string;
}

export interface ToolWizardConfig {
  toolId: string;
  usesVisualsStep?: boolean;
  usesOrderStep?: boolean;
  presetOptions?: PresetOption[];
  showUrlInput?: boolean;
  showPasswordInput?: boolean;
  showPasswordMode?: boolean;
  usesDestinationOverlay?: boolean;
  usesMediaDownloadOptions?: boolean;
  usesFolderDestinationOverlay?: boolean;
  mediaDestinationPreferenceKey?: string;
  usesAudioConvertOptions?: boolean;
  usesAudioEditOptions?: boolean;
  usesVideoEditOptions?: boolean;
  usesVideoConvertOptions?: boolean;
  usesSplitOptionsStep?: boolean;
  usesPasswordDestination?: boolean;
  passwordDestinationPreferenceKey?: string;
  destinationPreferenceKey?: string;
  mergeDestinationPreferenceKey?: string;
  requiresOutputFile?: boolean;
  requiresOutputDir?: boolean;
  fileExtensions?: string[];
  requiresMediaProbe?: boolean;
  discoveryProfile?: DiscoveryProfile;
  foldersOnly?: boolean;
  usesDuplicateFinderOptions?: boolean;
  usesDuplicateFinderAction?: boolean;
  usesTempCleanerOptions?: boolean;
  usesTempCleanerAction?: boolean;
  usesCleanupDiskOptions?: boolean;
  usesCleanupDiskAction?: boolean;
  stepLabels?: StepLabel[];
  stepHeadings?: StepHeading[];
  summaryPrimaryLabel?: string;
  fieldHints?: Record<string, FieldHint>;
}

export const AUDIO_INPUT_EXTENSIONS = ["aac", "aif", "aiff", "flac", "m4a", "mp3", "ogg", "opus", "wav", "wma"];
export const VIDEO_INPUT_EXTENSIONS = ["mp4", "mov", "avi", "mkv", "webm", "wmv", "flv", "m4v", "mpg", "mpeg", "vob"];

const labels = (...pairs: Array<[string, string]>): StepLabel[] => pairs.map(([title, subtitle]) => ({ title, subtitle }));
const dropZone = (text: string): Record<string, FieldHint> => ({ dropZonePrimary: { label: "Drop zone", text } });
const destinationLabel: [string, string] = ["Destination", "Save location"];

const configs: ToolWizardConfig[] = [
  {
    toolId: "pdf_compress",
    presetOptions: [
      { id: "low", label: "Smaller file", helper: "Smallest files for email and uploads." },
      { id: "medium", label: "Balanced", helper: "Good everyday balance of size and quality." },
      { id: "high", label: "Best quality", helper: "Keep more detail when size matters less." },
    ],
    usesDestinationOverlay: true,
    fileExtensions: ["pdf"],
    discoveryProfile: "pdf",
    destinationPreferenceKey: "destination_pdf_compress",
    summaryPrimaryLabel: "Make files smaller",
    stepLabels: labels(["Choose PDF files", "Select PDFs"], ["Quality", "Choose compression"], destinationLabel),
    stepHeadings: [
      { title: "Choose PDF files", helper: "Drop PDF files or folders here to get started." },
      {
        title: "Choose quality",
        helper: "Pick a balance of size and quality. Percentages are typical estimates, not guarantees.",
        infoHint:
          "The size percentages shown for each quality level are typical estimates. Your results may vary depending on the PDF.",
      },
    ],
  },
  {
    toolId: "pdf_merge",
    usesOrderStep: true,
    requiresOutputFile: true,
    fileExtensions: ["pdf", "png", "jpg", "jpeg", "webp", "tiff"],
    discoveryProfile: "pdf_merge",
    mergeDestinationPreferenceKey: "destination_pdf_merge",
    summaryPrimaryLabel: "Combine files",
    fieldHints: dropZone("Drag PDF files, supported images, or folders here to get started"),
    stepLabels: labels(["Choose files", "Select files"], ["Order", "Arrange files"], destinationLabel),
    stepHeadings: [
      {
        title: "Choose files",
        helper: [
          "Pick PDF files, supported images, or whole folders, then drag them into the area below.",
          "Supported image types: JPG, PNG, WEBP, and TIFF.",
        ],
      },
      { title: "Arrange files", helper: "Drag files into the order you want them combined." },
    ],
  },
  {
    toolId: "pdf_split",
    usesSplitOptionsStep: true,
    usesDestinationOverlay: true,
    fileExtensions: ["pdf"],
    discoveryProfile: "pdf",
    destinationPreferenceKey: "destination_pdf_split",
    summaryPrimaryLabel: "Split pages",
    stepLabels: labels(["Choose PDF files", "Select PDFs"], ["Split options", "How to split & extras"], destinationLabel),
    stepHeadings: [
      { title: "Choose PDF files", helper: "Drop PDF files or folders here to get started." },
      { title: "How to split", helper: "Choose how pages should be divided into separate files." },
    ],
  },
  {
    toolId: "pdf_password",
    showPasswordInput: true,
    showPasswordMode: true,
    usesPasswordDestination: true,
    fileExtensions: ["pdf"],
    discoveryProfile: "pdf",
    passwordDestinationPreferenceKey: "destination_pdf_password",
    stepLabels: labels(["Choose files", "Select files"], ["Lock or unlock", "Choose what to do"], destinationLabel),
    stepHeadings: [
      { title: "Choose PDF files", helper: "Pick one PDF file or a whole folder, or drag them into the area below." },
      { title: "Lock or unlock", helper: "Choose whether to add a password or remove one you know." },
    ],
  },
  {
    toolId: "audio_convert",
    usesAudioConvertOptions: true,
    usesDestinationOverlay: true,
    requiresMediaProbe: true,
    fileExtensions: [...AUDIO_INPUT_EXTENSIONS, "mp4", "m4v", "mkv", "mov", "webm", "avi", "mpeg", "mpg", "wmv"],
    discoveryProfile: "audio",
    destinationPreferenceKey: "destination_audio_convert",
    summaryPrimaryLabel: "Convert audio files",
    fieldHints: dropZone("Drag audio files or folders here to get started"),
    stepLabels: labels(["Choose files", "Select audio"], ["Convert settings", "Format & quality"], destinationLabel),
    stepHeadings: [
      { title: "Choose audio files", helper: "Pick audio, a video with sound, or a whole folder to get started." },
      { title: "Choose your goal", helper: "Pick what you want to do with your audio." },
    ],
  },
  {
    toolId: "audio_edit",
    usesAudioEditOptions: true,
    usesDestinationOverlay: true,
    requiresMediaProbe: true,
    fileExtensions: [...AUDIO_INPUT_EXTENSIONS],
    discoveryProfile: "audio",
    destinationPreferenceKey: "destination_audio_edit",
    summaryPrimaryLabel: "Edit audio files",
    fieldHints: dropZone("Drag audio files or folders here to get started"),
    stepLabels: labels(["Choose files", "Select files"], ["Edits", "Choose changes"], destinationLabel),
    stepHeadings: [
      { title: "Choose audio files", helper: "Pick one audio file or a whole folder, or drag them into the area below." },
      { title: "Choose your edits", helper: "Start with a template or build a custom sequence of changes." },
    ],
  },
  {
    toolId: "video_convert",
    usesVideoConvertOptions: true,
    usesDestinationOverlay: true,
    requiresMediaProbe: true,
    fileExtensions: [...VIDEO_INPUT_EXTENSIONS],
    discoveryProfile: "video",
    destinationPreferenceKey: "destination_video",
    summaryPrimaryLabel: "Convert video files",
    fieldHints: dropZone("Drag video files or folders here to get started"),
    stepLabels: labels(["Choose files", "Select videos"], ["Convert settings", "Format & quality"], destinationLabel),
    stepHeadings: [
      { title: "Choose files", helper: "Drop video files or folders here to get started." },
      { title: "Choose your goal", helper: "Pick what you want to do with your video." },
    ],
  },
  {
    toolId: "video_merge",
    usesOrderStep: true,
    requiresOutputFile: true,
    requiresMediaProbe: true,
    fileExtensions: [...VIDEO_INPUT_EXTENSIONS],
    discoveryProfile: "video",
    mergeDestinationPreferenceKey: "destination_video_merge",
    summaryPrimaryLabel: "Combine videos",
    fieldHints: dropZone("Drag video files or folders here to get started"),
    stepLabels: labels(["Choose files", "Select videos"], ["Arrange", "Review order"], destinationLabel),
    stepHeadings: [
      { title: "Choose video files", helper: "Pick at least two video files or folders, then drag them into the area below." },
      {
        title: "Videos to be merged",
        helper: "Review the clip order below. Open Rearrange videos to reorder clips or set transitions.",
      },
    ],
  },
  {
    toolId: "video_from_audio",
    usesVisualsStep: true,
    usesDestinationOverlay: true,
    requiresMediaProbe: true,
    fileExtensions: [...AUDIO_INPUT_EXTENSIONS],
    discoveryProfile: "audio",
    destinationPreferenceKey: "destination_video_from_audio",
    summaryPrimaryLabel: "Create videos",
    fieldHints: dropZone("Drag audio files or folders here"),
    stepLabels: labels(["Choose audio", "Select audio"], ["Choose visuals", "Images & videos"], destinationLabel),
    stepHeadings: [
      { title: "Choose audio", helper: "Select the song, voiceover, or audio files that should drive the video length." },
      { title: "Choose images or videos", helper: "Add images, videos, or a folder of visuals to match to the audio." },
    ],
  },
  {
    toolId: "video_edit",
    usesVideoEditOptions: true,
    usesDestinationOverlay: true,
    requiresMediaProbe: true,
    fileExtensions: [...VIDEO_INPUT_EXTENSIONS],
    discoveryProfile: "video",
    destinationPreferenceKey: "destination_video_edit",
    summaryPrimaryLabel: "Edit video files",
    fieldHints: dropZone("Drag video files or folders here to get started"),
    stepLabels: labels(["Choose files", "Select files"], ["Edits", "Choose changes"], destinationLabel),
    stepHeadings: [
      { title: "Choose video files", helper: "Drop video files or folders here to get started." },
      { title: "Choose your edits", helper: "Start with a template or build a custom sequence of changes." },
    ],
  },
  {
    toolId: "media_download",
    showUrlInput: true,
    usesMediaDownloadOptions: true,
    usesFolderDestinationOverlay: true,
    mediaDestinationPreferenceKey: "destination_media_download",
    summaryPrimaryLabel: "Download",
    stepLabels: labels(["Paste links", "Add links"], ["Details", "Choose options"], destinationLabel),
    stepHeadings: [
      { title: "Paste links", helper: "Add one link per line. You can include videos, songs, or playlists." },
      {
        title: "Quality and options",
        helper: "Choose how you want files saved. Titles and lengths are filled in while downloading.",
      },
    ],
  },
  {
    toolId: "duplicate_file_finder",
    foldersOnly: true,
    usesDuplicateFinderOptions: true,
    usesDuplicateFinderAction: true,
    summaryPrimaryLabel: "Find duplicates",
    fieldHints: dropZone("Drag folders here to get started"),
    stepLabels: labels(["Select folders", "Choose locations"], ["Results", "Scan summary"], ["Clean up", "Filter & action"]),
    stepHeadings: [
      { title: "Select folders", helper: "Choose one or more folders to scan for duplicate files." },
      { title: "Scan complete", helper: "Review what was found before deciding what to clean up." },
      {
        title: "Choose what to remove",
        helper: "Filter duplicates and pick an action. Expand the list below to inspect individual files.",
      },
    ],
  },
  {
    toolId: "temp_files_cleaner",
    usesTempCleanerOptions: true,
    usesTempCleanerAction: true,
    summaryPrimaryLabel: "Scan",
    stepLabels: labels(["Scan depth", "Choose preset"], ["Results", "Space summary"], ["Clean up", "Choose targets"]),
    stepHeadings: [
      {
        title: "Choose scan depth",
        helper: "Pick how thoroughly Corvanthel should scan temporary storage on your computer.",
      },
      { title: "Scan complete", helper: "Review how much space you can reclaim before choosing what to clean up." },
      {
        title: "Choose what to clean up",
        helper: "Select the categories you want to remove, then run cleanup when ready.",
      },
    ],
  },
  {
    toolId: "cleanup_disk",
    usesCleanupDiskOptions: true,
    usesCleanupDiskAction: true,
    summaryPrimaryLabel: "Scan",
    stepLabels: labels(["Scan type", "Choose preset"], ["Results", "Disk summary"], ["Clean up", "Large items"]),
    stepHeadings: [
      { title: "Choose scan type", helper: "Pick how thoroughly Corvanthel should scan your disk." },
      { title: "Scan complete", helper: "Review what we found before cleaning up large files and folders." },
      { title: "Clean up large items", helper: "Delete big files or empty large folders one at a time." },
    ],
  },
];

export const toolWizardConfigs: Readonly<Record<string, ToolWizardConfig>> = Object.fromEntries(
  configs.map((config) => [config.toolId, config]),
);

export function getToolWizardConfig(toolId: string): ToolWizardConfig {
  return Object.hasOwn(toolWizardConfigs, toolId) ? toolWizardConfigs[toolId] : { toolId };
}
