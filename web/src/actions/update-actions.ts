// What the Version & Updates tab's buttons do.
import { formatThrownError } from "../api/backend";
import type { ActionHandler, PageController } from "../domain/page-controller";
import { installNoteText, latestReleaseText, resolveInstallerDownloadUrl, updateCheckFallback, updateDownloadText, updateInstallFallback, updateLogMissingText, OFFICIAL_DOWNLOAD_LOCATION } from "../ui/settings/updates";

export async function checkForUpdates(controller: PageController): Promise<void> {
  if (controller.state.updateChecking) {
    return;
  }
  controller.update((state) => ({ ...state, updateChecking: true, updateMessage: "" }));
  controller.render();
  let message: string;
  let installerUrl = "";
  try {
    const answer = await controller.backend.checkUpdateRemote();
    message = answer.update_available ? `Version ${answer.latest_version} is available.` : latestReleaseText;
    installerUrl = answer.update_available ? resolveInstallerDownloadUrl(answer.installer_path) : "";
  } catch (failure) {
    message = formatThrownError(failure, updateCheckFallback);
  }
  controller.update((state) => ({ ...state, updateChecking: false, updateMessage: message, updateInstallerUrl: installerUrl }));
  controller.render();
}

export async function openUpdateLog(controller: PageController): Promise<void> {
  let path: string | null;
  const say = (message: string) => {
    controller.update((state) => ({ ...state, updateMessage: message }));
    controller.render();
  };
  try {
    path = await controller.backend.getUpdateLogPath();
  } catch (failure) {
    say(formatThrownError(failure, updateLogMissingText));
    return;
  }
  // No file (or an empty one) yet: nothing to open. A failed look is left to the opener.
  const bytes = path === null ? 0 : await controller.backend.statPaths([path]).catch(() => undefined);
  if (path === null || bytes === 0) {
    say(updateLogMissingText);
    return;
  }
  try {
    await controller.backend.openPath(path);
  } catch (failure) {
    say(formatThrownError(failure, updateLogMissingText));
  }
}

export async function openInstallerDownloadPage(controller: PageController): Promise<void> {
  const url = controller.state.updateInstallerUrl;
  if (url === "") {
    return;
  }
  try {
    await controller.backend.openUrl(url);
  } catch {
    // the offer stays; the browser could not be started
  }
}

export async function installAvailableUpdate(controller: PageController): Promise<void> {
  const url = controller.state.updateInstallerUrl;
  if (url === "" || controller.state.updateInstalling) {
    return;
  }
  controller.update((state) => ({ ...state, updateInstalling: true }));
  controller.render();
  try {
    // On success the core ends the application; nothing more happens here.
    await controller.backend.beginInstallUpdate(url, (progress) => {
      controller.update((state) => ({ ...state, updateMessage: updateDownloadText(progress) }));
      controller.render();
    });
  } catch (failure) {
    const message = formatThrownError(failure, updateInstallFallback);
    controller.update((state) => ({ ...state, updateInstalling: false, updateMessage: message }));
    controller.render();
  }
}

const run =
  (action: (controller: PageController) => Promise<void>): ActionHandler =>
  (_element, _event, controller) =>
    action(controller);

export const updateActions: Record<string, { handler: ActionHandler }> = {
  "check-update": { handler: run(checkForUpdates) },
  "open-update-log": { handler: run(openUpdateLog) },
  "open-installer-url": { handler: run(openInstallerDownloadPage) },
  "install-update": { handler: run(installAvailableUpdate) },
};
