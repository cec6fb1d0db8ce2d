// What the sidebar's controls and the favourite toggle do.
import { withPreferenceValues } from "../domain/app-state";
import type { ActionHandler } from "../domain/page-controller";
import { canFavoriteTool } from "../domain/catalogue";
import { FAVORITE_TOOLS_PREFERENCE_KEY, serializeFavoriteToolIds, toggleFavoriteTool } from "../domain/favourites";
import { favoriteToolIds } from "../ui/sidebar";

// One full render per input event; the controller keeps focus, caret and scroll.
export const searchSidebar: ActionHandler = (element, _event, controller) => {
  const query = (element as HTMLInputElement).value;
  controller.update((state) => ({ ...state, sidebarSearchQuery: query }));
  controller.render();
};

export const toggleSection: ActionHandler = (element, _event, controller) => {
  const section = element.dataset.section;
  if (!section) {
    return;
  }
  controller.update((state) => ({
    ...state,
    collapsedSections: { ...state.collapsedSections, [section]: state.collapsedSections[section] !== true },
  }));
  controller.render();
};

// In memory and on screen first; a failed save is not shown (the next load of the
// preferences decides).
export const toggleToolFavorite: ActionHandler = async (element, _event, controller) => {
  const toolId = element.dataset.toolId ?? "";
  if (!canFavoriteTool(toolId)) {
    return;
  }
  const text = serializeFavoriteToolIds(toggleFavoriteTool(toolId, favoriteToolIds(controller.state)));
  controller.update((state) => withPreferenceValues(state, { [FAVORITE_TOOLS_PREFERENCE_KEY]: text }));
  controller.render();
  try {
    await controller.backend.savePreferences({ [FAVORITE_TOOLS_PREFERENCE_KEY]: text });
  } catch {
    // kept in the page until the preferences are next loaded
  }
};
