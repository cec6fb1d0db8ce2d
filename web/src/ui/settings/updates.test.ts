import { afterEach, describe, expect, it } from "vitest";
import { pageSlots } from "../../page-slots";
import { startedPage, type StartedPage } from "../../testing/started-page";
import { OFFICIAL_DOWNLOAD_LOCATION, resolveInstallerDownloadUrl } from "./updates";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const name = "corvanthel-linux-amd64.deb";

describe("resolveInstallerDownloadUrl", () => {
  it.each([
    [name, `${OFFICIAL_DOWNLOAD_LOCATION}/${name}`],
    [`/${name}`, `${OFFICIAL_DOWNLOAD_LOCATION}/${name}`],
    [`///${name}`, `${OFFICIAL_DOWNLOAD_LOCATION}/${name}`],
    [`  releases/${name} `, `${OFFICIAL_DOWNLOAD_LOCATION}/releases/${name}`],
    [" https://mirror.example/a.deb ", "https://mirror.example/a.deb"],
    ["http://mirror.example/a.deb", `${OFFICIAL_DOWNLOAD_LOCATION}/http://mirror.example/a.deb`],
    ["   ", ""],
    [undefined, ""],
  ])("%j gives %j", (path, want) => {
    expect(resolveInstallerDownloadUrl(path)).toBe(want);
  });
});

describe("Version & Updates tab", () => {
  let page: StartedPage;
  afterEach(() => {
    page?.controller.dispose();
    page?.root.remove();
  });

  async function start(): Promise<void> {
    page = await startedPage({ slots: pageSlots, appInfo: { version: "1.2.0" } });
    page.controller.openSettingsTab("updates");
  }
  const status = () => page.root.querySelector("[data-update-status]")?.textContent;
  const button = (caption: string) =>
    Array.from(page.root.querySelectorAll<HTMLButtonElement>("button")).find((item) => item.textContent === caption);
  const click = async (caption: string) => {
    button(caption)!.click();
    await settle();
  };
  // An offer of 1.3.0, and Install update clicked with the core's answer held.
  async function startHeldInstall(): Promise<void> {
    await start();
    page.fake.answer("check_update_remote", { current_version: "1.2.0", latest_version: "1.3.0", update_available: true, installer_path: name });
    await click("Check for updates");
    page.fake.hold("begin_install_update_command");
    await click("Install update");
  }
  const count = (command: string) => page.fake.names().filter((item) => item === command).length;

  it("shows the version, checks once while checking, and offers the resolved installer", async () => {
    await start();
    expect(page.root.querySelector(".app-settings-row-description")?.textContent).toBe("You are using version 1.2.0 of Corvanthel.");
    page.fake.hold("check_update_remote");
    await click("Check for updates");
    const checking = button("Checking...")!;
    expect(checking.getAttribute("aria-disabled")).toBe("true");
    checking.click();
    await settle();
    expect(count("check_update_remote")).toBe(1);
    page.fake.takeHeld("check_update_remote")[0].resolve({
      current_version: "1.2.0",
      latest_version: "1.3.0",
      update_available: true,
      installer_path: `//${name}`,
    });
    await settle();
    expect(status()).toBe("Version 1.3.0 is available.");
    expect(page.root.querySelector("[data-update-offer] p")?.textContent).toBe(
      "Install update closes Corvanthel, downloads the installer, and opens it for you.",
    );
    await click("Open download page");
    expect(page.fake.calls.at(-1)).toMatchObject({ name: "opener.open_url", args: { url: `${OFFICIAL_DOWNLOAD_LOCATION}/${name}` } });
  });

  it.each([
    { case: "an update without installer path", answer: { latest_version: "1.3.0", update_available: true }, text: "Version 1.3.0 is available." },
    { case: "no update", answer: { latest_version: "1.2.0", update_available: false, installer_path: name }, text: "You already have the latest release." },
    { case: "the core's error", failure: "Manifest is missing [app] version.", text: "Manifest is missing [app] version." },
    { case: "a blank failure", failure: " ", text: "Could not check for updates. Make sure you are online, then try again." },
  ])("$case: the status line and no offer", async ({ answer, failure, text }) => {
    await start();
    page.fake.answer("check_update_remote", { current_version: "1.2.0", latest_version: "1.9.0", update_available: true, installer_path: name });
    await click("Check for updates");
    expect(page.root.querySelector("[data-update-offer]")).not.toBeNull();
    if (failure !== undefined) {
      page.fake.fail("check_update_remote", failure);
    } else {
      page.fake.answer("check_update_remote", { current_version: "1.2.0", ...answer });
    }
    await click("Check for updates");
    expect(status()).toBe(text);
    expect(page.root.querySelector("[data-update-offer]")).toBeNull();
    expect(page.controller.state.updateInstallerUrl).toBe("");
  });

  it("a null log path or no log written yet changes only the status line; a log is opened, or the status says why not", async () => {
    await start();
    page.fake.answer("get_update_log_path", null);
    await click("Open update log");
    expect(status()).toBe("There is no update log yet. It is written when an update is installed.");
    page.fake.answer("get_update_log_path", "/home/u/.local/share/Corvanthel/corvanthel-update.log");
    page.fake.answer("stat_paths", 0);
    await click("Open update log");
    expect(status()).toBe("There is no update log yet. It is written when an update is installed.");
    expect(page.fake.names()).not.toContain("opener.open_path");
    page.fake.answer("stat_paths", 212);
    await click("Open update log");
    expect(page.fake.calls.at(-1)).toEqual({
      kind: "shell",
      name: "opener.open_path",
      args: { path: "/home/u/.local/share/Corvanthel/corvanthel-update.log" },
    });
    page.fake.fail("opener.open_path", "Cannot open '/home/u/.local/share/Corvanthel/corvanthel-update.log': No such file or directory.");
    await click("Open update log");
    expect(status()).toBe("Cannot open '/home/u/.local/share/Corvanthel/corvanthel-update.log': No such file or directory.");
  });

  it("a failed install shows the core's text and keeps the offer", async () => {
    await startHeldInstall();
    expect(button("Starting update...")?.getAttribute("aria-disabled")).toBe("true");
    const [call] = page.fake.takeHeld("begin_install_update_command");
    expect(call.args).toEqual({ installerUrl: `${OFFICIAL_DOWNLOAD_LOCATION}/${name}` });
    call.reject("This update link is not from the official Corvanthel download site.");
    await settle();
    expect(status()).toBe("This update link is not from the official Corvanthel download site.");
    expect(button("Install update")?.hasAttribute("aria-disabled")).toBe(false);
    expect(button("Open download page")).toBeDefined();

    page.fake.release("begin_install_update_command");
    page.fake.fail("begin_install_update_command", "");
    await click("Install update");
    expect(status()).toBe("Could not start the update.");
  });

  it("shows the download as it arrives, and the saved package when nothing can open it", async () => {
    await startHeldInstall();
    for (const [progress, text] of [
      [{ received_bytes: 1572864, total_bytes: 3145728 }, "Downloading the update: 50% (1.5 MB of 3.0 MB)."],
      [{ received_bytes: 3145728, total_bytes: 3145728 }, "Downloading the update: 100% (3.0 MB of 3.0 MB)."],
      [{ received_bytes: 2097152, total_bytes: null }, "Downloading the update: 2.0 MB so far."],
    ] as const) {
      page.fake.emit("update-download-progress", progress);
      await settle();
      expect(status()).toBe(text);
    }
    const saved = "/home/u/.local/share/Corvanthel/updates/corvanthel_1.3.0_amd64.deb";
    const said = `No program on this computer opens Debian packages, so Corvanthel stays open. The update was saved to ${saved}. To install it, run: sudo apt install ${saved}`;
    page.fake.takeHeld("begin_install_update_command")[0].reject(said);
    await settle();
    expect(status()).toBe(said);
    expect(button("Install update")?.hasAttribute("aria-disabled")).toBe(false);
    // Heard only while the install runs.
    page.fake.emit("update-download-progress", { received_bytes: 1, total_bytes: 2 });
    await settle();
    expect(status()).toBe(said);
  });
});
