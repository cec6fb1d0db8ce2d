// The catalogue of panels: the dashboard, the tools and Settings, their sidebar sections and
// icons, the search rule, which tools wait for the helper programs, the kinds of the activity
// history and the dashboard's shortcuts. Each tool tells its own place and looks, the core its
// title, helper needs and activity kind; the composition hands the tools in.
import { coreToolFacts, type CoreToolFacts } from "./catalogue-core";

export type ToolSection = "home" | "favorites" | "pdf" | "audio" | "video" | "media" | "system" | "app";

export interface CatalogueEntry {
  id: string;
  title: string;
  subtitle: string;
  section: ToolSection;
}

interface CatalogueRow extends CatalogueEntry {
  icon: string;
}

// What a tool tells the catalogue of itself; the composition hands every tool's in.
export interface CatalogueTool {
  id: string;
  subtitle: string;
  section: ToolSection;
  icon: string;
  // Rows of its kind show the dashboard's icon in place of the tool's.
  activityRowsPlain?: boolean;
  // Its places on the dashboard: the featured card's buttons and the two shortcut lists.
  dashboard?: readonly DashboardSpot[];
}

export interface DashboardSpot {
  list: "feature" | "video" | "documents";
  // Its place in the list, smallest first.
  position: number;
  title: string;
  subtitle?: string;
  icon: string;
}

const panel = (id: string, title: string, subtitle: string, section: ToolSection, icon: string): CatalogueRow => ({ id, title, subtitle, section, icon });

const dashboardRow = panel("dashboard", "Dashboard", "Start a guided file workflow.", "home", "layout-dashboard");
const settingsRow = panel("settings", "Settings", "Manage Corvanthel and its helper tools.", "app", "settings");

let tools: ReadonlyArray<CatalogueTool & CoreToolFacts> = [];
let rows: readonly CatalogueRow[] = [dashboardRow, settingsRow];

// The dashboard, the tools in the order given, then Settings.
export let toolDefinitions: readonly CatalogueEntry[] = rows.map(({ icon: _icon, ...tool }) => tool);

export function useCatalogueTools(given: readonly CatalogueTool[]): void {
  tools = given.map((tool) => ({ ...tool, ...coreToolFacts(tool.id) }));
  rows = [dashboardRow, ...tools.map((tool) => panel(tool.id, tool.title, tool.subtitle, tool.section, tool.icon)), settingsRow];
  toolDefinitions = rows.map(({ icon: _icon, ...tool }) => tool);
  const spots = (list: DashboardSpot["list"]): DashboardShortcut[] =>
    given
      .flatMap((tool) => (tool.dashboard ?? []).filter((spot) => spot.list === list).map((spot) => ({ toolId: tool.id, ...spot })))
      .sort((left, right) => left.position - right.position)
      .map(({ toolId, title, subtitle, icon }) => ({ toolId, title, subtitle: subtitle ?? "", icon }));
  dashboardFeature = spots("feature").map(({ subtitle: _subtitle, ...spot }) => spot);
  dashboardShortcuts = { video: spots("video"), documents: spots("documents") };
}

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
  return !tools.some((tool) => tool.id === id && !tool.needsHelpers);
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

// The catalogue id of an activity history kind; none for a kind whose rows stay plain.
export function catalogueIdOfActivityKind(kind: string): string | undefined {
  return tools.find((tool) => tool.activityKind === kind && !tool.activityRowsPlain)?.id;
}

export interface DashboardShortcut {
  toolId: string;
  title: string;
  subtitle: string;
  icon: string;
}

// The featured card's buttons and the two shortcut lists of the dashboard, in order.
export let dashboardFeature: readonly Omit<DashboardShortcut, "subtitle">[] = [];

export let dashboardShortcuts: Readonly<Record<"video" | "documents", readonly DashboardShortcut[]>> = { video: [], documents: [] };
