// The Settings choice of theme: applied and kept in the browser at once, then saved; the
// in-memory preferences follow only a successful save.
import { withPreferenceValues } from "../domain/app-state";
import type { ActionHandler } from "../domain/page-controller";
import { applyTheme, isThemePreference, storeThemePreference, THEME_PREFERENCE_KEY } from "../ui/theme";

export const chooseThemePreference: ActionHandler = async (element, _event, controller) => {
  const preference = (element as HTMLSelectElement).value;
  if (!isThemePreference(preference)) {
    return;
  }
  applyTheme(preference);
  storeThemePreference(preference);
  try {
    await controller.backend.savePreferences({ [THEME_PREFERENCE_KEY]: preference });
  } catch {
    return;
  }
  controller.update((state) => withPreferenceValues(state, { [THEME_PREFERENCE_KEY]: preference }));
  controller.render();
};
