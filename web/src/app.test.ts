import { afterEach, describe, expect, it, vi } from "vitest";
import { renderApp } from "./app";

afterEach(() => {
  delete window.__CORVANTHEL__;
});

function installInvoke(invoke: (command: string) => Promise<unknown>) {
  window.__CORVANTHEL__ = {
    invoke: vi.fn(invoke),
    listen: vi.fn(async () => () => {}),
    dialog: { open: vi.fn(), save: vi.fn(), message: vi.fn() },
    opener: { openPath: vi.fn(), openUrl: vi.fn() },
  };
}

describe("first page", () => {
  it("shows the name and the version the core reports", async () => {
    installInvoke(async (command) =>
      command === "get_app_info" ? { name: "Corvanthel", version: "9.8.7" } : null,
    );
    const root = document.createElement("div");
    vi.spyOn(console, "info").mockImplementation(() => {});
    await renderApp(root);
    expect(root.querySelector("h1")?.textContent).toBe("Corvanthel");
    const version = root.querySelector<HTMLElement>(".corvanthel-version")!;
    expect(version.textContent).toBe("Version 9.8.7");
    expect(version.dataset.state).toBe("ready");
  });

  it("shows the core's error text when the command fails", async () => {
    installInvoke(async () => {
      throw "The application data folder cannot be read.";
    });
    const root = document.createElement("div");
    vi.spyOn(console, "error").mockImplementation(() => {});
    await renderApp(root);
    const version = root.querySelector<HTMLElement>(".corvanthel-version")!;
    expect(version.textContent).toBe("The application data folder cannot be read.");
    expect(version.dataset.state).toBe("failed");
  });
});
