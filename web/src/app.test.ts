import { afterEach, describe, expect, it, vi } from "vitest";
import { renderApp } from "./app";

afterEach(() => {
  delete window.__CORVANTHEL__;
});

const listeners = new Map<string, (payload: unknown) => void>();

function installInvoke(invoke: (command: string) => Promise<unknown>) {
  listeners.clear();
  window.__CORVANTHEL__ = {
    invoke: vi.fn(invoke),
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    }),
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

    listeners.get("file-drop")?.({ paths: ["/home/u/a.pdf", "/home/u/b.pdf"] });
    expect(root.querySelector(".corvanthel-drops")?.textContent).toBe("2 files dropped");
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
