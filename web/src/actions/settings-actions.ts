// What Settings does: saving the file order and the cookie browser, the browser scan, the two
// sign-in checks (one at a time, the busy buttons painted before the call) and the access help.
import { withPreferenceValues } from "../domain/app-state";
import type { ActionHandler, PageController } from "../domain/page-controller";
import { formatThrownError } from "../api/backend";
import {
  accessHelpMessage,
  accessHelpTitle,
  browserForCheck,
  browserSignInCheckFallback,
  checkStateOf,
  failedCheckState,
  FILE_ORDERING_KEY,
  hasBrowserToCheck,
  MEDIA_COOKIES_KEY,
  mediaCookiesPreference,
  signInHelperCheckFallback,
} from "../domain/settings";
import { cookiesSelectId } from "../ui/settings/settings-screen";

// Resolves once the next frame is drawn (replaced in tests).
export let waitForSettingsCheckPaint = (): Promise<void> =>
  new Promise((resolve) => {
    if (typeof requestAnimationFrame === "function") {
      requestAnimationFrame(() => resolve());
    } else {
      setTimeout(resolve, 0);
    }
  });

// Tests: waits on a paint of their own.
export function setSettingsCheckPaintWait(wait: () => Promise<void>): void {
  waitForSettingsCheckPaint = wait;
}

// Saves one preference; the page follows only a successful save. A failed one renders the
// stored value back into the control.
async function savePreference(controller: PageController, key: string, value: string, after: () => void): Promise<void> {
  try {
    await controller.backend.savePreferences({ [key]: value });
  } catch {
    controller.render();
    return;
  }
  controller.update((state) => withPreferenceValues(state, { [key]: value }));
  after();
  controller.render();
}

export const handleFileOrderingChange: ActionHandler = (element, _event, controller) => {
  const value = (element as HTMLSelectElement).value;
  return savePreference(controller, FILE_ORDERING_KEY, value, () =>
    controller.update((state) => ({ ...state, preferences: { ...state.preferences!, default_file_ordering: value } })),
  );
};

export const handleMediaCookiesChange: ActionHandler = (element, _event, controller) => {
  const value = (element as HTMLSelectElement).value;
  return savePreference(controller, MEDIA_COOKIES_KEY, value, () =>
    controller.update((state) => ({ ...state, settingsMediaCookieCheck: undefined })),
  );
};

// Failures (and an answer without a list) keep the last list, silently; an unchanged answer
// draws nothing.
export async function scanMediaBrowsers(controller: PageController): Promise<void> {
  let scan;
  try {
    scan = await controller.backend.detectMediaCookieBrowsers();
  } catch {
    return;
  }
  if (!scan || !Array.isArray(scan.browsers)) {
    return;
  }
  const browsers = scan.browsers;
  const isOverride = scan.env_override_active === true;
  const before = controller.state;
  if (before.mediaCookiesOverrideActive === isOverride && JSON.stringify(before.detectedBrowsers) === JSON.stringify(browsers)) {
    return;
  }
  controller.update((state) => ({ ...state, detectedBrowsers: browsers, mediaCookiesOverrideActive: isOverride }));
  controller.render();
}

async function beginCheck(controller: PageController, kind: "bun" | "cookies"): Promise<boolean> {
  if (controller.state.mediaCheckInProgress !== "none") {
    return false;
  }
  controller.update((state) => ({ ...state, mediaCheckInProgress: kind }));
  controller.render();
  await waitForSettingsCheckPaint();
  return true;
}

export async function handleCheckMediaJsRuntime(controller: PageController): Promise<void> {
  if (!(await beginCheck(controller, "bun"))) {
    return;
  }
  let result;
  try {
    result = checkStateOf(await controller.backend.checkMediaJsRuntime(), false);
  } catch (failure) {
    result = failedCheckState(formatThrownError(failure, signInHelperCheckFallback));
  }
  controller.update((state) => ({ ...state, settingsMediaBunCheck: result, mediaCheckInProgress: "none" }));
  controller.render();
}

export async function handleCheckMediaBrowserCookies(controller: PageController): Promise<void> {
  if (controller.state.mediaCheckInProgress !== "none") {
    return;
  }
  const shown = controller.root.querySelector<HTMLSelectElement>(`#${cookiesSelectId}`)?.value;
  const browser = browserForCheck(controller.state.preferences, shown);
  const { detectedBrowsers, mediaCookiesOverrideActive } = controller.state;
  if (!hasBrowserToCheck(browser, detectedBrowsers, mediaCookiesOverrideActive) || !(await beginCheck(controller, "cookies"))) {
    return;
  }
  let result;
  try {
    result = checkStateOf(await controller.backend.checkMediaBrowserCookies(browser), true);
  } catch (failure) {
    result = failedCheckState(formatThrownError(failure, browserSignInCheckFallback));
  }
  controller.update((state) => ({ ...state, settingsMediaCookieCheck: result, mediaCheckInProgress: "none" }));
  controller.render();
}

export async function promptMediaCookiesAccessHelp(controller: PageController): Promise<void> {
  try {
    await controller.backend.showMessage(accessHelpMessage, { title: accessHelpTitle, kind: "info", okLabel: "OK" });
  } catch {
    return;
  }
  if (mediaCookiesPreference(controller.state.preferences) === "auto") {
    await handleCheckMediaBrowserCookies(controller);
  }
}

const run =
  (action: (controller: PageController) => Promise<void>): ActionHandler =>
  (_element, _event, controller) =>
    action(controller);

export const settingsActions: Record<string, { handler: ActionHandler; on?: "change" }> = {
  "file-ordering": { handler: handleFileOrderingChange, on: "change" },
  "media-cookies": { handler: handleMediaCookiesChange, on: "change" },
  "check-media-js-runtime": { handler: run(handleCheckMediaJsRuntime) },
  "check-media-browser-cookies": { handler: run(handleCheckMediaBrowserCookies) },
  "media-cookies-access-help": { handler: run(promptMediaCookiesAccessHelp) },
};
