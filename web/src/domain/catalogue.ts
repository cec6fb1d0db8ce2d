// The catalogue of panels: the dashboard, the fourteen tools and Settings, their sidebar
// sections and icons, the search rule, which tools wait for the helper programs, the kinds of
// the activity history and the dashboard's shortcuts.

export type ToolSection = "home" | "favorites" | "pdf" | "audio" | "video" | "media" | "system" | "app";
export type ToolStatus = "available" | "planned";

export interface CatalogueEntry {
  id: string;
  title: string;
  subtitle: string;
  section: ToolSection;
  status: ToolStatus;
  sourcePanel: string;
}

interface CatalogueRow extends CatalogueEntry {
  icon: string;
}

const rows: CatalogueRow[] = [
  ["dashboard", "Dashboard", "Start a guided file workflow.", "home", "DASHBOARD", "layout-dashboard"],
  ["pdf_compress", "Make PDFs Smaller", "Shrink PDFs for sharing or storage.", "pdf", "PDF_COMPRESS", "minimize-2"],
  ["pdf_merge", "Combine PDFs", "Join PDFs and images into one file.", "pdf", "PDF_MERGE", "git-merge"],
  ["pdf_split", "Split PDFs", "Save pages as smaller files.", "pdf", "PDF_SPLIT", "split"],
  ["pdf_password", "Lock Or Unlock PDFs", "Protect files or remove known passwords.", "pdf", "PDF_PASSWORD", "lock"],
  ["audio_convert", "Convert Audio Files", "Make audio work where you need it.", "audio", "AUDIO", "audio-waveform"],
  ["audio_edit", "Edit Audio Files", "Trim, normalize, and adjust batches.", "audio", "AUDIO_EDIT", "sliders-horizontal"],
  ["video_convert", "Convert Video Files", "Create smaller or compatible videos.", "video", "VIDEO", "refresh-cw"],
  ["video_merge", "Combine Videos", "Join clips in order.", "video", "VIDEO_MERGE", "git-merge"],
  ["video_from_audio", "Create Video From Audio", "Pair audio with images or artwork.", "video", "VIDEO_FROM_AUDIO", "video"],
  ["video_edit", "Edit Video Files", "Apply repeated video edits safely.", "video", "VIDEO_EDIT", "scissors"],
  ["media_download", "Download From URLs", "Save media links to your computer.", "media", "MEDIA_DOWNLOAD", "download"],
  [
    "duplicate_file_finder",
    "Duplicate File Finder",
    "Find and clean up duplicate files across folders.",
    "system",
    "DUPLICATE_FILE_FINDER",
    "split-all-pages",
  ],
  [
    "temp_files_cleaner",
    "Temporary Files Cleaner",
    "Scan and clean up temporary files and caches.",
    "system",
    "TEMP_FILES_CLEANER",
    "trash-can",
  ],
  ["cleanup_disk", "Cleanup Disk", "Find large files and folders, then reclaim space.", "system", "CLEANUP_DISK", "search"],
  ["settings", "Settings", "Manage Corvanthel and its helper tools.", "app", "SETTINGS", "settings"],
].map(([id, title, subtitle, section, sourcePanel, icon]) => ({
  id,
  title,
  subtitle,
  section: section as ToolSection,
  status: "available" as const,
  sourcePanel,
  icon,
}));

export const toolDefinitions: readonly CatalogueEntry[] = rows.map(({ icon: _icon, ...tool }) => tool);

export const settingsPanelSubtitle = "Choose a category to adjust app preferences.";

export interface SectionDefinition {
  label: string;
  icon: string;
}

export const sectionDefinitions: Readonly<Record<ToolSection, SectionDefinition>> = {
  home: { label: "Home", icon: "layout-dashboard" },
  favorites: { label: "Favorites", icon: "book-heart" },
  pdf: { label: "PDF", icon: "file-pdf" },
  audio: { label: "Audio", icon: "music" },
  video: { label: "Video", icon: "clapperboard" },
  media: { label: "Media", icon: "download" },
  system: { label: "System", icon: "toolbox" },
  app: { label: "App", icon: "settings" },
};

// The sections of the sidebar below the favourites, top to bottom.
export const sidebarSectionOrder: readonly ToolSection[] = ["system", "pdf", "audio", "video", "media", "app"];

const helperFreeToolIds = new Set(["duplicate_file_finder", "temp_files_cleaner", "cleanup_disk"]);

export function findTool(id: string): CatalogueEntry {
  return toolDefinitions.find((tool) => tool.id === id) ?? toolDefinitions[0];
}

export function isCatalogueId(id: string): boolean {
  return toolDefinitions.some((tool) => tool.id === id);
}

export function toolsForSection(section: ToolSection): CatalogueEntry[] {
  return toolDefinitions.filter((tool) => tool.section === section);
}

export function canFavoriteTool(id: string): boolean {
  return id !== "dashboard" && isCatalogueId(id);
}

export function toolNeedsHelpers(id: string): boolean {
  return !helperFreeToolIds.has(id);
}

export function iconForTool(id: string): string {
  return rows.find((row) => row.id === id)?.icon ?? "layout-dashboard";
}

export function iconForSection(section: ToolSection): string {
  return sectionDefinitions[section].icon;
}

// Only A to Z fold to lower case; every other character compares as it is.
function foldAscii(text: string): string {
  return text.replace(/[A-Z]/g, (letter) => letter.toLowerCase());
}

// Walks the text once, stepping through the query (code points) on each equal character.
function isSubsequence(query: string[], text: string): boolean {
  let position = 0;
  for (const character of text) {
    if (position < query.length && character === query[position]) {
      position += 1;
    }
  }
  return position === query.length;
}

// The trimmed query is a subsequence of the title or the subtitle; an empty one matches all.
export function toolMatchesSearch(tool: CatalogueEntry, query: string): boolean {
  const wanted = Array.from(foldAscii(query.trim()));
  if (wanted.length === 0) {
    return true;
  }
  return isSubsequence(wanted, foldAscii(tool.title)) || isSubsequence(wanted, foldAscii(tool.subtitle));
}

// The activity history's tool kinds, by catalogue id.
const activityKinds: Readonly<Record<string, string>> = {
  PdfCompress: "pdf_compress",
  PdfMerge: "pdf_merge",
  PdfSplit: "pdf_split",
  PdfPassword: "pdf_password",
  AudioConvert: "audio_convert",
  AudioEditFiles: "audio_edit",
  VideoConvert: "video_convert",
  VideoMerge: "video_merge",
  VideoFromAudio: "video_from_audio",
  VideoEditFiles: "video_edit",
  MediaDownload: "media_download",
  unknown: "unknown",
};

export function catalogueIdOfActivityKind(kind: string): string | undefined {
  return Object.hasOwn(activityKinds, kind) ? activityKinds[kind] : undefined;
}

export interface DashboardShortcut {
  toolId: string;
  title: string;
  subtitle: string;
  icon: string;
}

// The featured card's buttons and the two shortcut lists of the dashboard, in order.
export const dashboardFeature: readonly Omit<DashboardShortcut, "subtitle">[] = [
  { toolId: "video_edit", title: "Start editing videos", icon: "play" },
  { toolId: "video_convert", title: "Convert videos", icon: "refresh-cw" },
];

export const dashboardShortcuts: Readonly<Record<"video" | "documents", readonly DashboardShortcut[]>> = {
  video: [
    { toolId: "video_edit", title: "Edit video files", subtitle: "Trim, resize, and effects", icon: "scissors" },
    { toolId: "video_convert", title: "Convert video files", subtitle: "Change format and resolution", icon: "refresh-cw" },
    { toolId: "media_download", title: "Download video files", subtitle: "Save videos from links you paste", icon: "download" },
  ],
  documents: [
    { toolId: "pdf_compress", title: "Make PDF smaller", subtitle: "Reduce file size", icon: "minimize-2" },
    { toolId: "pdf_merge", title: "Combine PDFs", subtitle: "Merge multiple files", icon: "git-merge" },
    { toolId: "pdf_split", title: "Split PDF pages", subtitle: "Extract specific pages", icon: "split" },
    { toolId: "pdf_password", title: "Lock or unlock PDFs", subtitle: "Add or remove a password", icon: "lock" },
  ],
};
