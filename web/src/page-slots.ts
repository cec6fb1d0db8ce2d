// The units that draw and drive the screens, plugged into the controller.
import type { PageSlots } from "./app-controller";
import { searchSidebar, toggleSection, toggleToolFavorite } from "./catalogue-actions";
import { applyTheme, readStoredThemePreference, readThemePreferenceFromValues } from "./theme/theme";
import { chooseThemePreference } from "./theme/theme-actions";
import { renderActivePanel } from "./ui/panel";
import { renderSidebar } from "./ui/sidebar";

export const pageSlots: PageSlots = {
  applyStoredTheme: () => void applyTheme(readStoredThemePreference()),
  applyThemePreference: (values) => void applyTheme(readThemePreferenceFromValues(values)),
  renderSidebar,
  renderPanel: (state) => renderActivePanel(state),
  actions: {
    "sidebar-search": { handler: searchSidebar, on: "input" },
    "toggle-section": { handler: toggleSection },
    "toggle-tool-favorite": { handler: toggleToolFavorite },
    "theme-preference": { handler: chooseThemePreference, on: "change" },
  },
};
