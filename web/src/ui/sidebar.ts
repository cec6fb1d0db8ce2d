// The sidebar: search box, dashboard item, favourites, the sections; and the intro above each
// tool panel with its favourite toggle.
import type { AppState } from "../domain/app-state";
import {
  canFavoriteTool,
  findTool,
  iconForSection,
  iconForTool,
  sectionDefinitions,
  settingsPanelSubtitle,
  sidebarSectionOrder,
  toolMatchesSearch,
  toolsForSection,
  type CatalogueEntry,
  type ToolSection,
} from "../domain/catalogue";
import { FAVORITE_TOOLS_PREFERENCE_KEY, parseFavoriteToolIds } from "../domain/favourites";
import { renderIcon } from "./icons";
import { runningMarkerAttribute, sidebarToolAttribute } from "./progress-surfaces";
import { html, raw, type Markup } from "../markup";
import { tooltipAttributes } from "./widgets/tooltip";

export const toolSearchInputId = "tool-search";

export function favoriteToolIds(state: AppState): string[] {
  return parseFavoriteToolIds(state.preferences?.values[FAVORITE_TOOLS_PREFERENCE_KEY]);
}

function renderSidebarItem(tool: CatalogueEntry, state: AppState, copy: string): Markup {
  const isActive = findTool(state.activeToolId).id === tool.id;
  const isRunning = state.activeJobToolId === tool.id;
  const subtitle =
    tool.id === "dashboard" ? "" : html`<span class="app-sidebar-item-subtitle">${tool.subtitle}</span>`;
  return html`<li><button type="button" class="app-sidebar-item" data-tool-id="${tool.id}" ${raw(sidebarToolAttribute)}="${tool.id}" data-active="${String(isActive)}" ${raw(runningMarkerAttribute)}="${String(isRunning)}" data-focus-key="${copy}:${tool.id}"${isActive ? html` aria-current="page"` : ""}>${renderIcon(iconForTool(tool.id), 26, "app-sidebar-item-icon")}<span class="app-sidebar-item-text"><span class="app-sidebar-item-title">${tool.title}</span>${subtitle}</span><span class="app-running-badge">Running</span></button></li>`;
}

function renderSection(
  key: ToolSection,
  tools: CatalogueEntry[],
  state: AppState,
  hasQuery: boolean,
): Markup {
  const matching = tools.filter((tool) => toolMatchesSearch(tool, state.sidebarSearchQuery));
  if (hasQuery && matching.length === 0) {
    return html``;
  }
  const isExpanded = hasQuery || state.collapsedSections[key] !== true;
  const listId = `sidebar-section-${key}`;
  const definition = sectionDefinitions[key];
  const items = isExpanded ? matching.map((tool) => renderSidebarItem(tool, state, key)) : [];
  return html`<div class="app-sidebar-section" data-section="${key}"><button type="button" class="app-sidebar-section-header" data-action="toggle-section" data-section="${key}" data-focus-key="section:${key}" aria-expanded="${String(isExpanded)}" aria-controls="${listId}">${renderIcon(isExpanded ? "chevron-down" : "chevron-right", 16, "app-sidebar-chevron")}${renderIcon(iconForSection(key), 18)}<span>${definition.label}</span></button><ul id="${listId}" class="app-sidebar-items"${isExpanded ? "" : html` hidden`}>${items}</ul></div>`;
}

export function renderSidebar(state: AppState): Markup {
  const query = state.sidebarSearchQuery;
  const hasQuery = query.trim() !== "";
  const dashboard = findTool("dashboard");
  const showsDashboard = toolMatchesSearch(dashboard, query);
  const favorites = favoriteToolIds(state).map(findTool);
  const sections: Markup[] = [];
  if (favorites.length > 0) {
    sections.push(renderSection("favorites", favorites, state, hasQuery));
  }
  for (const section of sidebarSectionOrder) {
    sections.push(renderSection(section, toolsForSection(section), state, hasQuery));
  }
  const isEmpty = showsDashboard === false && sections.every((section) => section.text === "");
  const search = html`<div class="field app-sidebar-search"><label class="label is-sr-only" for="${toolSearchInputId}">Search tools</label><div class="control has-icons-left"><input id="${toolSearchInputId}" class="input" type="search" placeholder="Find a tool" autocomplete="off" spellcheck="false" value="${query}" data-action="sidebar-search"><span class="icon is-left">${renderIcon("search", 16)}</span></div></div>`;
  const home = showsDashboard ? html`<ul class="app-sidebar-items app-sidebar-home">${renderSidebarItem(dashboard, state, "home")}</ul>` : "";
  const empty = hasQuery && isEmpty ? html`<p class="app-sidebar-empty">No matches.</p>` : "";
  return html`<p class="app-sidebar-brand">Corvanthel</p>${search}${home}${sections}${empty}`;
}

// The tool the first item shown under a search stands for; none without a search.
export function topSearchMatch(root: ParentNode, query: string): string | undefined {
  if (query.trim() === "") {
    return undefined;
  }
  return root.querySelector<HTMLElement>(".app-sidebar .app-sidebar-item[data-tool-id]")?.dataset.toolId;
}

export function renderToolFavoriteButton(toolId: string, isFavorite: boolean): Markup {
  const label = isFavorite ? "Remove from favorites" : "Add to favorites";
  return html`<button type="button" class="button is-ghost app-favorite-toggle${isFavorite ? " is-favorite" : ""}" data-action="toggle-tool-favorite" data-tool-id="${toolId}" data-focus-key="favorite:${toolId}" aria-pressed="${String(isFavorite)}" aria-label="${label}"${tooltipAttributes(label, "bottom")}>${renderIcon("book-heart", 32)}</button>`;
}

// The header of a tool panel and of Settings.
export function renderToolPanelIntro(toolId: string, state: AppState): Markup {
  const tool = findTool(toolId);
  const subtitle = tool.id === "settings" ? settingsPanelSubtitle : tool.subtitle;
  const toggle = canFavoriteTool(tool.id)
    ? renderToolFavoriteButton(tool.id, favoriteToolIds(state).includes(tool.id))
    : "";
  return html`<header class="app-tool-intro"><span class="app-tool-intro-icon">${renderIcon(iconForTool(tool.id), 28)}</span><div class="app-tool-intro-text"><h1 class="title is-4">${tool.title}</h1><p class="subtitle is-6">${subtitle}</p></div>${toggle}</header>`;
}
