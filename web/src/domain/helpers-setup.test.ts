import { describe, expect, it } from "vitest";
import { createBackend } from "../api/backend";
import { createFakeTransport } from "../api/fake-transport";
import type { BootstrapProgress } from "../api/types";
import { helpersSetupProgressPercent, type HelpersSetupState } from "./helpers-setup";
import { patchHelpersSetupProgress, renderToolSetupWaitCard } from "../ui/helpers-setup-card";
import { BOOTSTRAP_FAILURE_MESSAGE } from "../api/helpers-setup";

const ok = { ok: true, message: "" };
const verified = { ok: true, tools: [] };

describe("the set-up sequence", () => {
  const cases: Array<{
    name: string;
    script: (fake: ReturnType<typeof createFakeTransport>) => void;
    calls: string[];
    answer: { ok: boolean; message: string };
  }> = [
    {
      name: "all three succeed",
      script: (fake) => {
        fake.answer("ensure_helpers_ready", ok);
        fake.answer("finalize_bootstrap", ok);
        fake.answer("verify_helpers_ready", verified);
      },
      calls: ["ensure_helpers_ready", "finalize_bootstrap", "verify_helpers_ready"],
      answer: ok,
    },
    {
      name: "the core's own failure answer is kept",
      script: (fake) => fake.answer("ensure_helpers_ready", { ok: false, message: "Could not create the folder for downloaded tools." }),
      calls: ["ensure_helpers_ready"],
      answer: { ok: false, message: "Could not create the folder for downloaded tools." },
    },
    {
      name: "a failed finalisation is kept",
      script: (fake) => {
        fake.answer("ensure_helpers_ready", ok);
        fake.answer("finalize_bootstrap", { ok: false, message: BOOTSTRAP_FAILURE_MESSAGE });
      },
      calls: ["ensure_helpers_ready", "finalize_bootstrap"],
      answer: { ok: false, message: BOOTSTRAP_FAILURE_MESSAGE },
    },
    {
      name: "verification fails after a good download",
      script: (fake) => {
        fake.answer("ensure_helpers_ready", ok);
        fake.answer("finalize_bootstrap", ok);
        fake.answer("verify_helpers_ready", { ok: false, tools: [{ name: "ffmpeg", resolved: false, path: "ffmpeg" }] });
      },
      calls: ["ensure_helpers_ready", "finalize_bootstrap", "verify_helpers_ready"],
      answer: { ok: false, message: BOOTSTRAP_FAILURE_MESSAGE },
    },
    {
      name: "a failed call naming the internet keeps its text",
      script: (fake) => fake.fail("ensure_helpers_ready", "No internet connection was found."),
      calls: ["ensure_helpers_ready"],
      answer: { ok: false, message: "No internet connection was found." },
    },
    {
      name: "the word is matched with its case",
      script: (fake) => fake.fail("ensure_helpers_ready", "No Internet connection was found."),
      calls: ["ensure_helpers_ready"],
      answer: { ok: false, message: BOOTSTRAP_FAILURE_MESSAGE },
    },
    {
      name: "any other failed call gets the fixed sentence",
      script: (fake) => {
        fake.answer("ensure_helpers_ready", ok);
        fake.fail("finalize_bootstrap", "Unknown command: finalize_bootstrap");
      },
      calls: ["ensure_helpers_ready", "finalize_bootstrap"],
      answer: { ok: false, message: BOOTSTRAP_FAILURE_MESSAGE },
    },
  ];
  for (const item of cases) {
    it(item.name, async () => {
      const fake = createFakeTransport();
      item.script(fake);
      const answer = await createBackend(fake.shell).ensureHelpersReady(() => {});
      expect(answer).toEqual(item.answer);
      expect(fake.names()).toEqual(item.calls);
      expect(fake.listenerCount("bootstrap-progress")).toBe(0);
      expect(fake.listenerCount("bootstrap-step")).toBe(0);
    });
  }

  it("reports the core's progress unchanged between its own two steps, and none after", async () => {
    const fake = createFakeTransport();
    fake.hold("ensure_helpers_ready");
    fake.answer("finalize_bootstrap", ok);
    fake.answer("verify_helpers_ready", verified);
    const seen: BootstrapProgress[] = [];
    const running = createBackend(fake.shell).ensureHelpersReady((progress) => seen.push(progress));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fake.listenerCount("bootstrap-step")).toBe(1);
    fake.emit("bootstrap-step", { step_id: "catalog", state: "running" });
    fake.emit("bootstrap-progress", { completed: 0, total: 3, message: "Downloading ffmpeg (1 of 3)" });
    fake.takeHeld("ensure_helpers_ready")[0].resolve(ok);
    await running;
    fake.emit("bootstrap-progress", { completed: 3, total: 3, message: "late" });
    expect(seen).toEqual([
      { completed: 0, total: 1, message: "Checking helper list..." },
      { completed: 0, total: 3, message: "Downloading ffmpeg (1 of 3)" },
      { completed: 1, total: 1, message: "Finishing setup..." },
    ]);
  });
});

function state(status: HelpersSetupState["status"], completed: number, total: number, message = ""): HelpersSetupState {
  return { status, progress: { completed, total, message }, errorMessage: "" };
}

describe("progress percent", () => {
  const cases = [
    { name: "nothing known yet", state: state("running", 0, 0), percent: 0 },
    { name: "first of three downloads", state: state("running", 0, 3), percent: 0 },
    { name: "one of three", state: state("running", 1, 3), percent: 33 },
    { name: "all done but not ready yet", state: state("running", 3, 3), percent: 99 },
    { name: "more than the total", state: state("running", 5, 3), percent: 99 },
    { name: "failed keeps the last progress", state: state("failed", 2, 4), percent: 50 },
    { name: "ready", state: state("ready", 1, 1), percent: 100 },
  ];
  for (const item of cases) {
    it(item.name, () => {
      expect(helpersSetupProgressPercent(item.state)).toBe(item.percent);
    });
  }
});

describe("the wait card", () => {
  function mount(markup: string): HTMLElement {
    const root = document.createElement("div");
    root.innerHTML = markup;
    return root;
  }

  it("shows the progress, is patched in place, and goes once ready", () => {
    const root = mount(renderToolSetupWaitCard(state("running", 0, 3, "Downloading ffmpeg (1 of 3)")).text);
    expect(root.textContent).toContain("Setting up required tools");
    expect(root.querySelector('[data-progress-field="percent"]')?.textContent).toBe("0%");
    const card = root.firstElementChild;
    expect(patchHelpersSetupProgress(root, state("running", 3, 3, "Helpers ready"))).toBe("patched");
    expect(root.firstElementChild).toBe(card);
    expect(root.querySelector('[data-progress-field="percent"]')?.textContent).toBe("99%");
    expect(root.querySelector('[data-progress-field="bar-container"]')?.getAttribute("aria-valuenow")).toBe("99");
    expect(root.querySelector<HTMLElement>('[data-progress-field="bar"]')?.style.width).toBe("99%");
    expect(root.querySelector('[data-progress-field="message"]')?.textContent).toBe("Helpers ready");
    expect(patchHelpersSetupProgress(root, state("running", 1, 3, "  "))).toBe("patched");
    expect(root.querySelector('[data-progress-field="message"]')?.textContent).toBe("Downloading helper tools...");
    expect(renderToolSetupWaitCard(state("ready", 1, 1)).text).toBe("");
  });

  it("shows the failure with Try again and no bar, and is never patched then", () => {
    const failed = { ...state("failed", 1, 3), errorMessage: "" };
    const root = mount(renderToolSetupWaitCard(failed).text);
    expect(root.textContent).toContain(BOOTSTRAP_FAILURE_MESSAGE);
    // The set-up is over: the card waits for Try again, nothing downloads.
    expect(root.querySelector("h2")?.textContent).toBe("Required tools are not ready");
    const missing = mount(renderToolSetupWaitCard({ ...failed, errorMessage: "ffmpeg was not found. Install the Debian package ffmpeg, then choose Try again." }).text);
    expect(missing.textContent).toBe("Required tools are not readyffmpeg was not found. Install the Debian package ffmpeg, then choose Try again.Try again");
    expect(root.querySelector('[data-action="retry-helpers-setup"]')?.textContent).toBe("Try again");
    expect(root.querySelector('[data-progress-field="bar"]')).toBeNull();
    expect(patchHelpersSetupProgress(root, failed)).toBe("noop");
    expect(patchHelpersSetupProgress(document.createElement("div"), state("running", 1, 3))).toBe("noop");
  });

  it("escapes the core's message once", () => {
    const root = mount(renderToolSetupWaitCard({ ...state("failed", 0, 1), errorMessage: 'a&amp;b<"\'>' }).text);
    expect(root.querySelector('[role="alert"]')?.textContent).toBe('a&amp;b<"\'>');
  });
});
