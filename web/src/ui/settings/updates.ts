// The "Version & Updates" tab: the running version, the update check on request, the install
// offer and the update log. The core checks, downloads and hands over; the page asks and shows.
import type { UpdateDownloadProgress } from "../../api/types";
import type { AppState } from "../../domain/app-state";
import { formatBytes } from "../../domain/format";
import { html, type Markup } from "../../markup";
import { renderSettingsCard, renderSettingsRow } from "./settings-cards";

// Where release installers lie: the core's own location, put into the page by its build.
export const OFFICIAL_DOWNLOAD_LOCATION: string = __CORVANTHEL_DOWNLOADS_LOCATION__;

export const updateCheckFallback = "Could not check for updates. Make sure you are online, then try again.";
export const updateInstallFallback = "Could not start the update.";
export const latestReleaseText = "You already have the latest release.";
export const updateLogMissingText = "There is no update log yet. It is written when an update is installed.";
export const installNoteText = "Install update closes Corvanthel, downloads the installer, and opens it for you.";

// The status line while the installer downloads.
export function updateDownloadText(progress: UpdateDownloadProgress): string {
  const received = formatBytes(progress.received_bytes);
  if (progress.total_bytes === null || !(progress.total_bytes > 0)) {
    return `Downloading the update: ${received} so far.`;
  }
  const percent = Math.min(100, Math.floor((progress.received_bytes * 100) / progress.total_bytes));
  return `Downloading the update: ${percent}% (${received} of ${formatBytes(progress.total_bytes)}).`;
}

export function resolveInstallerDownloadUrl(installerPath: string | null | undefined): string {
  const trimmed = (installerPath ?? "").trim();
  if (trimmed === "") {
    return "";
  }
  if (trimmed.startsWith("https://")) {
    return trimmed;
  }
  return `${OFFICIAL_DOWNLOAD_LOCATION}/${trimmed.replace(/^\/+/, "")}`;
}

export function renderUpdatesTab(state: AppState): Markup {
  const version = state.appInfo?.version ?? "unknown";
  const versionCard = renderSettingsCard({
    icon: "circle-info",
    title: "Version",
    body: renderSettingsRow({
      title: "App version",
      description: html`You are using version ${version} of Corvanthel.`,
      control: html`<span class="tag is-medium app-settings-badge">${version}</span>`,
    }),
  });
  const checkButton = state.updateChecking
    ? html`<button type="button" class="button is-primary" data-action="check-update" aria-disabled="true" aria-busy="true">Checking...</button>`
    : html`<button type="button" class="button is-primary" data-action="check-update">Check for updates</button>`;
  const offer =
    state.updateInstallerUrl === ""
      ? html``
      : html`<div class="app-settings-offer" data-update-offer><p class="block">${installNoteText}</p><div class="buttons">${
          state.updateInstalling
            ? html`<button type="button" class="button is-primary" data-action="install-update" aria-disabled="true" aria-busy="true">Starting update...</button>`
            : html`<button type="button" class="button is-primary" data-action="install-update">Install update</button>`
        }<button type="button" class="button" data-action="open-installer-url">Open download page</button></div></div>`;
  const updatesCard = renderSettingsCard({
    icon: "cloud-download",
    title: "Updates",
    description: "See whether a newer version is available for this computer.",
    body: html`<p class="app-settings-status" role="status" data-update-status>${state.updateMessage}</p><div class="buttons">${checkButton}<button type="button" class="button" data-action="open-update-log">Open update log</button></div><p class="app-settings-note">If an update did not finish, open the update log for details.</p>${offer}`,
  });
  return html`${versionCard}${updatesCard}`;
}
