import { afterEach, describe, expect, it, vi } from "vitest";
import { formatThrownError, invoke, pickFiles, pickFolder, subscribe } from "./backend";
import type { CorvanthelShell } from "./shell";

type Handler = (payload: unknown) => void;

// A stand-in for the injected shell object that lets a test decide when listen completes.
function installShell(overrides: Partial<CorvanthelShell> = {}) {
  const handlers = new Map<string, Handler>();
  const removed: string[] = [];
  let completeListen: (() => void) | null = null;
  const shell: CorvanthelShell = {
    invoke: vi.fn(async () => null),
    listen: vi.fn(
      (event: string, handler: Handler) =>
        new Promise<() => void>((resolve) => {
          handlers.set(event, handler);
          completeListen = () => resolve(() => removed.push(event));
        }),
    ),
    dialog: {
      open: vi.fn(async () => null),
      save: vi.fn(async () => null),
      message: vi.fn(async () => true),
    },
    opener: { openPath: vi.fn(async () => {}), openUrl: vi.fn(async () => {}) },
    ...overrides,
  };
  window.__CORVANTHEL__ = shell;
  return {
    shell,
    fire: (event: string, payload: unknown) => handlers.get(event)?.(payload),
    completeListen: () => completeListen?.(),
    removed,
  };
}

afterEach(() => {
  delete window.__CORVANTHEL__;
});

describe("invoke", () => {
  it("passes the command and arguments and rejects with the core's text", async () => {
    const { shell } = installShell({
      invoke: vi.fn(async (command: string) => {
        if (command === "save_preferences") {
          throw "Preferences could not be saved.";
        }
        return { name: "Corvanthel" };
      }),
    });
    await expect(invoke("get_app_info")).resolves.toEqual({ name: "Corvanthel" });
    await expect(invoke("save_preferences", { values: { a: "b" } })).rejects.toBe(
      "Preferences could not be saved.",
    );
    expect(shell.invoke).toHaveBeenLastCalledWith("save_preferences", { values: { a: "b" } });
  });

  it("rejects with a text when no shell is present", async () => {
    await expect(invoke("get_app_info")).rejects.toBe("The desktop shell is not available.");
  });
});

describe("subscribe", () => {
  it("never calls a handler after unsubscribing, even before the registration completed", async () => {
    const fake = installShell();
    const seen: unknown[] = [];
    const unsubscribe = subscribe("job-progress", (payload) => seen.push(payload));
    fake.fire("job-progress", 1);
    unsubscribe();
    fake.fire("job-progress", 2);
    fake.completeListen();
    await Promise.resolve();
    await Promise.resolve();
    fake.fire("job-progress", 3);
    expect(seen).toEqual([1]);
    expect(fake.removed).toEqual(["job-progress"]);
  });

  it("removes the registration on unsubscribe after it completed", async () => {
    const fake = installShell();
    const seen: unknown[] = [];
    const unsubscribe = subscribe("job-complete", (payload) => seen.push(payload));
    fake.completeListen();
    await Promise.resolve();
    await Promise.resolve();
    fake.fire("job-complete", "a");
    expect(fake.removed).toEqual([]);
    unsubscribe();
    expect(fake.removed).toEqual(["job-complete"]);
    fake.fire("job-complete", "b");
    expect(seen).toEqual(["a"]);
  });
});

describe("pickers", () => {
  const cases = [
    { name: "cancelled", answer: null, files: [], folder: null },
    { name: "one choice", answer: "/home/u/a.pdf", files: ["/home/u/a.pdf"], folder: "/home/u/a.pdf" },
    { name: "several", answer: ["/a", "/b"], files: ["/a", "/b"], folder: "/a" },
  ];
  for (const item of cases) {
    it(`normalises the dialog's answer: ${item.name}`, async () => {
      const open = vi.fn(async () => item.answer);
      installShell({ dialog: { open, save: vi.fn(), message: vi.fn() } });
      await expect(pickFiles()).resolves.toEqual(item.files);
      expect(open).toHaveBeenLastCalledWith({ multiple: true, directory: false, filters: [] });
      await expect(pickFolder()).resolves.toEqual(item.folder);
      expect(open).toHaveBeenLastCalledWith({ directory: true, multiple: false });
    });
  }
});

describe("formatThrownError", () => {
  const cases = [
    { name: "page error", failure: new Error("Broken"), expected: "Broken" },
    { name: "blank page error", failure: new Error("  "), expected: "Fallback" },
    { name: "core text", failure: "No such file.", expected: "No such file." },
    { name: "text of spaces", failure: "   ", expected: "Fallback" },
    { name: "other value", failure: 42, expected: "Fallback" },
  ];
  for (const item of cases) {
    it(item.name, () => {
      expect(formatThrownError(item.failure, "Fallback")).toBe(item.expected);
    });
  }
});
