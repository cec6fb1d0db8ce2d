import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createBackend } from "./api/backend";
import { createFakeTransport, type FakeTransport } from "./api/fake-transport";
import type { JobSnapshot } from "./api/types";
import { createInitialAppState, withToolWizardState, type AppState } from "./domain/app-state";
import { AppController, startPage, type PageSlots } from "./app-controller";
import { createToolWizardState } from "./domain/wizard";
import { type ToolWizardState, type WizardStepId } from "./domain/wizard-state";
import { getToolWizardConfig } from "./domain/wizard-config";
import { renderToolSetupWaitCard } from "./ui/helpers-setup-card";
import { BOOTSTRAP_FAILURE_MESSAGE } from "./api/helpers-setup";
import { html } from "./markup";
import { renderApp } from "./ui/app-root";

const appInfo = {
  name: "Corvanthel",
  version: "1.2.0",
  platform: "linux",
  support_directory: "/data",
  default_save_folder: "/home/u/Desktop",
};
const preferences = { default_file_ordering: "filename_asc", values: { theme: "dark" } };
const activity = {
  stats: { successful_runs: 1, failed_runs: 0, files_processed: 2, bytes_saved: 10 },
  recent_records: [],
};
const startupFailure = "Corvanthel could not start. Check that the app can write to its support folder and try again.";

function running(toolId: string, progress = 0.5, message = ""): JobSnapshot {
  return { tool_id: toolId, state: "running", progress, message };
}

const wizardAt = (toolId: string, activeStep: WizardStepId): ToolWizardState => ({
  ...createToolWizardState(getToolWizardConfig(toolId)),
  activeStep,
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

interface Harness {
  fake: FakeTransport;
  root: HTMLElement;
  controller: AppController;
  frames: Array<() => void>;
  info: ReturnType<typeof vi.spyOn>;
}

function scripted(fake: FakeTransport) {
  fake.answer("get_app_info", appInfo);
  fake.answer("get_preferences", preferences);
  fake.answer("get_activity_summary", activity);
  fake.answer("get_job_state", null);
  fake.answer("ensure_helpers_ready", { ok: true, message: "" });
  fake.answer("finalize_bootstrap", { ok: true, message: "" });
  fake.answer("verify_helpers_ready", { ok: true, tools: [] });
}

function harness(slots: PageSlots = {}, script: (fake: FakeTransport) => void = () => {}): Harness {
  const fake = createFakeTransport();
  scripted(fake);
  script(fake);
  const root = document.createElement("div");
  root.id = "app";
  document.body.append(root);
  const frames: Array<() => void> = [];
  const controller = new AppController(root, {
    backend: createBackend(fake.shell),
    slots,
    scheduleFrame: (callback) => frames.push(callback),
  });
  const info = vi.spyOn(console, "info").mockImplementation(() => {});
  return { fake, root, controller, frames, info };
}

beforeEach(() => {
  vi.restoreAllMocks();
});

afterEach(() => {
  document.body.innerHTML = "";
});

describe("start-up", () => {
  it("asks for the three records and the job at once, then starts the helper set-up", async () => {
    const h = harness({}, (fake) => {
      fake.hold("get_app_info");
      fake.hold("get_preferences");
      fake.hold("get_activity_summary");
    });
    expect(h.root.dataset.appState).toBe("starting");
    const started = h.controller.init();
    await settle();
    expect(h.fake.names()).toEqual(["get_activity_summary", "get_preferences", "get_app_info", "get_job_state"]);
    expect(h.root.dataset.appState).toBe("starting");
    // Answered in another order than asked.
    for (const name of ["get_app_info", "get_activity_summary", "get_preferences"]) {
      h.fake.takeHeld(name)[0].resolve({ get_app_info: appInfo, get_activity_summary: activity, get_preferences: preferences }[name]);
      await settle();
    }
    await started;
    await settle();
    expect(h.fake.names()).toEqual([
      "get_activity_summary",
      "get_preferences",
      "get_app_info",
      "get_job_state",
      "ensure_helpers_ready",
      "finalize_bootstrap",
      "verify_helpers_ready",
    ]);
    expect(h.controller.state.appInfo).toEqual(appInfo);
    expect(h.root.dataset.appState).toBe("ready");
    expect(h.root.dataset.helpersSetup).toBe("ready");
    expect(h.controller.state.helperMessage).toBe("Helper tools are ready.");
    expect(h.info).toHaveBeenCalledWith("Corvanthel page ready: version 1.2.0");
  });

  it("paints the sidebar and a loading panel until the records and the job have answered, then the panel", async () => {
    const h = harness(
      { renderSidebar: () => html`<p>items</p>`, renderPanel: (state) => html`<p class="panel">Version ${state.appInfo?.version ?? "none"}</p>` },
      (fake) => {
        fake.hold("get_app_info");
        fake.hold("get_job_state");
      },
    );
    const started = h.controller.init();
    await settle();
    const loading = () => {
      expect(h.root.querySelector(".app-sidebar")?.textContent).toBe("items");
      expect(h.root.querySelector(".panel")).toBeNull();
      expect(h.root.querySelector('[aria-busy="true"] [role="status"]')?.textContent).toBe("Loading…");
      expect(h.root.dataset.appState).toBe("starting");
    };
    loading();
    h.fake.takeHeld("get_app_info")[0].resolve(appInfo);
    await settle();
    // The records alone are not drawn: the page draws once, with the job too.
    loading();
    h.fake.takeHeld("get_job_state")[0].resolve(null);
    await started;
    expect(h.root.querySelector('[aria-busy="true"]')).toBeNull();
    expect(h.root.querySelector(".panel")?.textContent).toBe("Version 1.2.0");
    expect(h.root.dataset.appState).toBe("ready");
  });

  it("draws once as start-up ends: the records, the job and the helper check already running", async () => {
    const renders: string[] = [];
    const h = harness(
      { renderPanel: (state) => (renders.push(`${state.job === undefined ? "unknown" : "known"} ${state.helpersSetup.status}`), html``) },
      (fake) => fake.hold("ensure_helpers_ready"),
    );
    await h.controller.init();
    await settle();
    expect(h.fake.names()).toContain("ensure_helpers_ready");
    expect(renders).toEqual(["known running"]);
    expect(h.root.dataset.appState).toBe("ready");
  });

  const jobCases = [
    { name: "a running job is adopted", snapshot: running("pdf_split"), cleared: false, job: running("pdf_split"), active: "pdf_split" },
    { name: "an ended job is cleared", snapshot: { ...running("pdf_split"), state: "finished" }, cleared: true, job: null, active: undefined },
    { name: "no job", snapshot: null, cleared: false, job: null, active: undefined },
  ];
  for (const item of jobCases) {
    it(item.name, async () => {
      const renders: string[] = [];
      const h = harness({ renderPanel: (state) => (renders.push(state.job === undefined ? "unknown" : "known"), html``) }, (fake) =>
        fake.answer("get_job_state", item.snapshot),
      );
      await h.controller.init();
      const names = h.fake.names();
      expect(names.includes("clear_job")).toBe(item.cleared);
      if (item.cleared) {
        expect(names.indexOf("clear_job")).toBe(names.indexOf("get_job_state") + 1);
      }
      expect(h.controller.state.job).toEqual(item.job);
      expect(h.controller.state.activeJobToolId).toBe(item.active);
      // The first render came after the job was settled.
      expect(renders[0]).toBe("known");
    });
  }

  const failures = [
    { name: "a core error text", fail: (fake: FakeTransport) => fake.fail("get_preferences", "Permission denied"), message: startupFailure },
    { name: "a text of spaces", fail: (fake: FakeTransport) => fake.fail("get_app_info", "  "), message: startupFailure },
    {
      name: "a lost connection (a page error)",
      fail: (fake: FakeTransport) => fake.fail("get_activity_summary", new Error("Lost the connection to Corvanthel.")),
      message: "Lost the connection to Corvanthel.",
    },
    { name: "a job state error", fail: (fake: FakeTransport) => fake.fail("get_job_state", "Job manager lock failed."), message: startupFailure },
    { name: "clearing an ended job", fail: (fake: FakeTransport) => {
      fake.answer("get_job_state", { ...running("pdf_split"), state: "failed" });
      fake.fail("clear_job", "Job manager lock failed.");
    }, message: startupFailure },
  ];
  for (const item of failures) {
    it(`shows the error screen for ${item.name}, and Try again repeats every step`, async () => {
      const h = harness({}, item.fail);
      await h.controller.init();
      expect(h.root.dataset.appState).toBe("error");
      expect(h.root.textContent).toContain("Startup problem");
      expect(h.root.textContent).toContain("Corvanthel could not finish loading.");
      expect(h.root.textContent).toContain(item.message);
      expect(h.fake.names()).not.toContain("ensure_helpers_ready");

      scripted(h.fake);
      h.fake.calls.length = 0;
      h.root.querySelector<HTMLElement>('[data-action="retry-startup"]')!.click();
      await settle();
      await settle();
      expect(h.fake.names().slice(0, 4)).toEqual(["get_activity_summary", "get_preferences", "get_app_info", "get_job_state"]);
      expect(h.root.dataset.appState).toBe("ready");
      expect(h.controller.state.startupError).toBeUndefined();
      // The job subscriptions are not made twice.
      expect(h.fake.listenerCount("job-progress")).toBe(1);
    });
  }

  it("keeps a job event that arrives while the shell data load", async () => {
    const h = harness({}, (fake) => {
      fake.hold("get_app_info");
      fake.hold("get_job_state");
    });
    const started = h.controller.init();
    await settle();
    h.fake.emit("job-progress", running("audio_convert", 0.3));
    h.fake.takeHeld("get_app_info")[0].resolve(appInfo);
    await settle();
    expect(h.fake.names()).toContain("get_job_state");
    expect(h.controller.state.appInfo).toEqual(appInfo);
    expect(h.controller.state.job).toEqual(running("audio_convert", 0.3));
    expect(h.controller.state.activeJobToolId).toBe("audio_convert");
    h.fake.takeHeld("get_job_state")[0].resolve(running("audio_convert", 0.4));
    await started;
    expect(h.controller.state.job?.progress).toBe(0.4);
  });

  it("takes the start-up frame the root holds as its first render, then draws only the panel", async () => {
    const fake = createFakeTransport();
    scripted(fake);
    fake.hold("get_job_state");
    vi.spyOn(console, "info").mockImplementation(() => {});
    const slots: PageSlots = {
      renderSidebar: () => html`<input id="find" type="search">`,
      renderPanel: (state) => html`<h1>Version ${state.appInfo?.version ?? "none"}</h1>`,
      activeWizardStep: () => "input",
    };
    document.body.innerHTML = `<div id="app" data-app-state="starting">${renderApp(createInitialAppState(), slots, true).text}</div>`;
    const root = document.getElementById("app")!;
    const [nav, main] = [root.querySelector("nav")!, root.querySelector("main")!];
    const drawn: Node[] = [];
    new MutationObserver((records) => drawn.push(...records.filter((record) => record.type === "childList").map((record) => record.target))).observe(root, {
      subtree: true,
      childList: true,
    });
    startPage(document, () => createBackend(fake.shell), slots);
    await settle();
    expect(drawn).toEqual([]);
    expect(root.dataset.appState).toBe("starting");
    // A field typed into before the page's script ran keeps its text.
    root.querySelector<HTMLInputElement>("#find")!.value = "pdf";
    fake.takeHeld("get_job_state")[0].resolve(null);
    await settle();
    await settle();
    expect(root.dataset.appState).toBe("ready");
    expect(root.querySelector("h1")?.textContent).toBe("Version 1.2.0");
    expect([root.querySelector("nav"), root.querySelector("main")]).toEqual([nav, main]);
    expect(root.querySelector<HTMLInputElement>("#find")!.value).toBe("pdf");
    // The page shown since the frame is the one shown now: the focus stays where it was.
    expect(document.activeElement).toBe(document.body);
    expect(drawn.every((node) => main.contains(node))).toBe(true);
  });

  it("stops with an error when the page has no root element", () => {
    const fake = createFakeTransport();
    const applyStoredTheme = vi.fn();
    expect(() => startPage(document, () => createBackend(fake.shell), { applyStoredTheme })).toThrow("Missing #app root element");
    expect(applyStoredTheme).toHaveBeenCalledOnce();
    expect(fake.calls).toEqual([]);
  });
});

describe("job events", () => {
  it("folds twenty progress events into one patch and marks the running sidebar item", async () => {
    const progress = vi.fn((state: AppState, _snapshot: JobSnapshot) => state);
    const h = harness({
      renderSidebar: () => html`<button type="button" data-sidebar-tool-id="pdf_split" data-tool-id="pdf_split">Split</button><button type="button" data-sidebar-tool-id="audio_edit" data-tool-id="audio_edit">Edit</button>`,
      renderPanel: () =>
        html`<div data-progress-surface="dashboard-job"><p data-progress-field="detail"></p><div data-progress-field="fill"></div></div>`,
      wizardJobProgress: progress,
    });
    await h.controller.init();
    const rendersBefore = h.root.querySelector('[data-progress-surface="dashboard-job"]');
    for (let i = 1; i <= 20; i += 1) {
      h.fake.emit("job-progress", running("pdf_split", i / 40));
    }
    expect(h.frames).toHaveLength(1);
    expect(progress).not.toHaveBeenCalled();
    h.frames.shift()!();
    expect(progress).toHaveBeenCalledOnce();
    expect(progress.mock.calls[0][1]).toEqual(running("pdf_split", 0.5));
    expect(h.root.querySelector('[data-progress-surface="dashboard-job"]')).toBe(rendersBefore);
    expect(h.root.querySelector('[data-progress-field="detail"]')?.textContent).toBe("50% complete");
    expect(h.root.querySelector<HTMLElement>('[data-progress-field="fill"]')?.style.width).toBe("50%");
    const marks = Array.from(h.root.querySelectorAll("[data-sidebar-tool-id]")).map((item) => item.getAttribute("data-running"));
    expect(marks).toEqual(["true", "false"]);
  });

  it("applies a waiting progress event before anything reads or changes the state", async () => {
    const seen: Array<{ event: string; tool: string; progress: number; result: boolean }> = [];
    const note = (event: string) => (state: AppState, snapshot: JobSnapshot) => {
      seen.push({ event, tool: snapshot.tool_id, progress: snapshot.progress, result: snapshot.result !== undefined });
      return state;
    };
    const h = harness({ wizardJobProgress: note("progress"), wizardJobComplete: note("complete") });
    await h.controller.init();
    const done = { ok: true, cancelled: false, message: "", summary: "", output_path: "", output_count: 1, bytes_before: 0, bytes_after: 0 };
    h.fake.emit("job-progress", running("pdf_split", 0.1));
    h.fake.emit("job-progress", { ...running("pdf_split", 0.2), result: done });
    h.fake.emit("job-progress", running("pdf_split", 0.3));
    h.fake.emit("job-progress", running("audio_edit", 0.4));
    expect(h.controller.state.job?.progress).toBe(0.4);
    h.fake.emit("job-progress", running("audio_edit", 0.5));
    h.fake.emit("job-complete", { ...running("audio_edit", 1), state: "finished" });
    expect(seen).toEqual([
      { event: "progress", tool: "pdf_split", progress: 0.2, result: true },
      { event: "progress", tool: "pdf_split", progress: 0.3, result: false },
      { event: "progress", tool: "audio_edit", progress: 0.4, result: false },
      { event: "progress", tool: "audio_edit", progress: 0.5, result: false },
      { event: "complete", tool: "audio_edit", progress: 1, result: false },
    ]);
    expect(h.controller.state.job).toBeNull();
  });

  const details = [
    { name: "the message trimmed", snapshot: running("x", 0.5, "  Compressing a.pdf "), detail: "Compressing a.pdf", width: "50%" },
    { name: "working before any progress", snapshot: running("x", 0, ""), detail: "Working...", width: "0%" },
    { name: "a clamped bar", snapshot: running("x", 1.7, ""), detail: "170% complete", width: "100%" },
  ];
  for (const item of details) {
    it(`patches the dashboard row with ${item.name}`, async () => {
      const h = harness({
        renderPanel: () =>
          html`<div data-progress-surface="dashboard-job"><p data-progress-field="detail"></p><div data-progress-field="fill"></div></div>`,
      });
      await h.controller.init();
      h.fake.emit("job-progress", item.snapshot);
      h.frames.shift()!();
      expect(h.root.querySelector('[data-progress-field="detail"]')?.textContent).toBe(item.detail);
      expect(h.root.querySelector<HTMLElement>('[data-progress-field="fill"]')?.style.width).toBe(item.width);
    });
  }

  it("renders in full when the running card asks for it, only on that tool's running step", async () => {
    const patchRunningCard = vi.fn(() => "needsFullRender" as const);
    let renders = 0;
    const h = harness({
      renderPanel: () => (renders++, html``),
      activeWizardStep: (state, toolId) => state.toolWizardStates[toolId]?.activeStep,
      patchRunningCard,
    });
    await h.controller.init();
    h.fake.emit("job-progress", running("pdf_split"));
    h.frames.shift()!();
    expect(patchRunningCard).not.toHaveBeenCalled();
    h.controller.update((state) => withToolWizardState({ ...state, activeToolId: "pdf_split" }, "pdf_split", wizardAt("pdf_split", "running")));
    const before = renders;
    h.fake.emit("job-progress", running("pdf_split"));
    h.frames.shift()!();
    expect(patchRunningCard).toHaveBeenCalledOnce();
    expect(renders).toBe(before + 1);
  });

  it("on completion forgets the job, renders, and refreshes the shell data with its failure ignored", async () => {
    const complete = vi.fn((state: AppState, snapshot: JobSnapshot) =>
      withToolWizardState(state, snapshot.tool_id, wizardAt(snapshot.tool_id, "results")),
    );
    const h = harness({ wizardJobComplete: complete });
    await h.controller.init();
    h.controller.openSettingsTab("general");
    h.fake.emit("job-progress", running("pdf_split"));
    h.fake.calls.length = 0;
    h.fake.fail("get_activity_summary", "busy");
    h.fake.emit("job-complete", { ...running("pdf_split"), state: "finished", progress: 1 });
    await settle();
    expect(h.controller.state.job).toBeNull();
    expect(h.controller.state.activeJobToolId).toBeUndefined();
    expect(h.controller.state.activeToolId).toBe("settings");
    expect(h.controller.state.toolWizardStates.pdf_split.activeStep).toBe("results");
    expect(h.fake.names()).toEqual(["get_activity_summary", "get_preferences", "get_app_info"]);
    expect(h.controller.state.activity).toEqual(activity);
    expect(h.root.dataset.appState).toBe("ready");
  });
});

describe("helper set-up runs", () => {
  const failingVerify = (fake: FakeTransport) => fake.answer("verify_helpers_ready", { ok: false, tools: [] });

  it("shows the failure on the wait card, and Try again pressed twice starts one run", async () => {
    const h = harness({ renderPanel: (state) => renderToolSetupWaitCard(state.helpersSetup) }, failingVerify);
    await h.controller.init();
    await settle();
    expect(h.root.dataset.helpersSetup).toBe("failed");
    expect(h.root.textContent).toContain(BOOTSTRAP_FAILURE_MESSAGE);
    expect(h.controller.state.helperMessage).toBe(BOOTSTRAP_FAILURE_MESSAGE);

    h.fake.calls.length = 0;
    h.fake.hold("ensure_helpers_ready");
    h.root.querySelector<HTMLElement>('[data-action="retry-helpers-setup"]')!.click();
    expect(h.root.dataset.helpersSetup).toBe("running");
    h.controller.retryHelpersSetup();
    await settle();
    expect(h.fake.names()).toEqual(["ensure_helpers_ready"]);
    h.fake.takeHeld("ensure_helpers_ready")[0].resolve({ ok: true, message: "" });
    h.fake.answer("verify_helpers_ready", { ok: true, tools: [] });
    await settle();
    await settle();
    expect(h.root.dataset.helpersSetup).toBe("ready");
    expect(h.root.querySelector('[data-progress-surface="helpers-setup"]')).toBeNull();
  });

  it("patches the wait card with the core's progress without a full render", async () => {
    let renders = 0;
    const h = harness({ renderPanel: (state) => (renders++, renderToolSetupWaitCard(state.helpersSetup)) }, (fake) =>
      fake.hold("ensure_helpers_ready"),
    );
    await h.controller.init();
    await settle();
    const before = renders;
    h.fake.emit("bootstrap-progress", { completed: 3, total: 3, message: "Helpers ready" });
    expect(renders).toBe(before);
    expect(h.root.querySelector('[data-progress-field="percent"]')?.textContent).toBe("99%");
    expect(h.controller.state.helpersSetup.progress).toEqual({ completed: 3, total: 3, message: "Helpers ready" });
  });

  it("runs again from Settings while ready, with the Settings line following", async () => {
    const h = harness();
    await h.controller.init();
    await settle();
    expect(h.controller.state.helpersSetup.status).toBe("ready");
    h.fake.calls.length = 0;
    h.fake.hold("ensure_helpers_ready");
    const run = h.controller.startSilentHelpersSetup(true);
    expect(h.controller.state.helperMessage).toBe("Checking helper tools...");
    await h.controller.startSilentHelpersSetup(true);
    await h.controller.startSilentHelpersSetup();
    await settle();
    h.fake.takeHeld("ensure_helpers_ready")[0].resolve({ ok: true, message: "" });
    await run;
    expect(h.fake.names()).toEqual(["ensure_helpers_ready", "finalize_bootstrap", "verify_helpers_ready"]);
    expect(h.controller.state.helperMessage).toBe("Helper tools are ready.");
  });
});

describe("render, actions and drops", () => {
  it("keeps the scroll of the kept lists by position and the wizard body on the same step", async () => {
    const markup = () =>
      html`<div data-scroll-keep="merge-order-list"></div><div data-scroll-keep="merge-order-list"></div><div data-scroll-keep="vfa-advanced"></div><div data-scroll-keep="wizard-body"></div>`;
    let extraList = false;
    const h = harness({
      renderSidebar: () => html`<p>items</p>`,
      renderPanel: () => html`${markup()}${extraList ? html`<div data-scroll-keep="merge-order-list"></div>` : ""}`,
      activeWizardStep: (state, toolId) => state.toolWizardStates[toolId]?.activeStep,
    });
    await h.controller.init();
    h.controller.update((state) => withToolWizardState({ ...state, activeToolId: "pdf_merge" }, "pdf_merge", wizardAt("pdf_merge", "order")));
    h.controller.render();
    const all = (name: string) => Array.from(h.root.querySelectorAll<HTMLElement>(`[data-scroll-keep="${name}"]`));
    all("sidebar")[0].scrollTop = 11;
    all("merge-order-list").forEach((list, index) => (list.scrollTop = 20 + index));
    all("vfa-advanced")[0].scrollTop = 30;
    all("wizard-body")[0].scrollTop = 40;
    extraList = true;
    h.controller.render();
    expect(all("sidebar")[0].scrollTop).toBe(11);
    expect(all("merge-order-list").map((list) => list.scrollTop)).toEqual([20, 21, 0]);
    expect(all("vfa-advanced")[0].scrollTop).toBe(30);
    expect(all("wizard-body")[0].scrollTop).toBe(40);
    h.controller.update((state) => withToolWizardState(state, "pdf_merge", wizardAt("pdf_merge", "destination")));
    h.controller.render();
    expect(all("wizard-body")[0].scrollTop).toBe(0);
  });

  it("keeps a focused button across a full render", async () => {
    const h = harness({ renderPanel: () => html`<button type="button" data-action="noop" data-focus-key="start">Start</button>` });
    await h.controller.init();
    const button = h.root.querySelector<HTMLElement>("button")!;
    button.focus();
    h.controller.render();
    expect(h.root.querySelector("button")).toBe(button);
    expect(document.activeElement).toBe(button);
  });

  // A text field drawn from `stored`; its action on "input" stores what it reads, trimmed.
  async function typedFieldPage() {
    const page = { stored: "ab", other: "" };
    const h = harness({
      renderPanel: () =>
        html`<input id="note" type="text" value="${page.stored}" data-action="note"><input id="other" type="text" value="${page.other}"><div class="list" style="overflow:auto"><p>${page.stored}</p></div>`,
      actions: {
        note: {
          on: "input",
          handler: (element, _event, controller) => {
            page.stored = (element as HTMLInputElement).value.trim();
            controller.render();
          },
        },
      },
    });
    await h.controller.init();
    const field = h.root.querySelector<HTMLInputElement>("#note")!;
    field.focus();
    return { ...h, page, field, other: h.root.querySelector<HTMLInputElement>("#other")! };
  }

  it.each([
    {
      name: "a render from elsewhere keeps the typed text and the caret",
      act: (t: Awaited<ReturnType<typeof typedFieldPage>>) => {
        t.field.value = "abc";
        t.field.setSelectionRange(1, 2);
        t.controller.render();
      },
      value: "abc",
      selection: [1, 2],
    },
    {
      name: "a new value in the markup replaces the typed text",
      act: (t: Awaited<ReturnType<typeof typedFieldPage>>) => {
        t.field.value = "abc";
        t.page.stored = "xy";
        t.controller.render();
      },
      value: "xy",
      selection: [2, 2],
    },
    {
      name: "the field's own action shows the value it read",
      act: (t: Awaited<ReturnType<typeof typedFieldPage>>) => {
        t.field.value = "ab ";
        t.field.dispatchEvent(new Event("input", { bubbles: true }));
      },
      value: "ab",
      selection: [2, 2],
    },
  ])("$name", async ({ act, value, selection }) => {
    const t = await typedFieldPage();
    act(t);
    const now = t.root.querySelector<HTMLInputElement>("#note")!;
    expect(now).toBe(t.field);
    expect(document.activeElement).toBe(now);
    expect([now.value, now.selectionStart, now.selectionEnd]).toEqual([value, ...selection]);
  });

  it("a field without the focus and a list's scroll follow the markup as a full render would, on the same nodes", async () => {
    const t = await typedFieldPage();
    const list = t.root.querySelector<HTMLElement>(".list")!;
    list.scrollTop = 25;
    t.other.value = "typed";
    t.page.stored = "next";
    t.controller.render();
    expect([t.other.value, t.field.value]).toEqual(["", "next"]);
    expect(t.root.querySelector(".list")).toBe(list);
    expect([list.scrollTop, list.textContent]).toEqual([25, "next"]);
  });

  it("navigates on data-tool-id, ignores unavailable controls and clicks inside a dismissable backdrop", async () => {
    const opened: string[] = [];
    const dismissed = vi.fn();
    const h = harness({
      renderSidebar: () => html`<button type="button" data-tool-id="audio_edit"><span id="label">Edit audio</span></button>`,
      renderPanel: () =>
        html`<button type="button" id="off" data-action="retry-startup" aria-disabled="true">Off</button><div id="backdrop" data-action="dismiss" data-backdrop-dismiss><div id="frame">inside</div></div>`,
      onToolOpened: (_controller, toolId) => opened.push(toolId),
      actions: { dismiss: { handler: dismissed } },
    });
    await h.controller.init();
    h.root.querySelector<HTMLElement>("#label")!.click();
    expect(h.controller.state.activeToolId).toBe("audio_edit");
    expect(opened).toEqual(["audio_edit"]);
    h.fake.calls.length = 0;
    h.root.querySelector<HTMLElement>("#off")!.click();
    const enter = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    h.root.querySelector<HTMLElement>("#off")!.dispatchEvent(enter);
    expect(enter.defaultPrevented).toBe(true);
    await settle();
    expect(h.fake.calls).toEqual([]);
    h.root.querySelector<HTMLElement>("#frame")!.click();
    expect(dismissed).not.toHaveBeenCalled();
    h.root.querySelector<HTMLElement>("#backdrop")!.click();
    expect(dismissed).toHaveBeenCalledOnce();
  });

  it("logs every drop and routes it only while a tool is shown", async () => {
    const routed: string[][] = [];
    const h = harness({ routeDrop: (_controller, paths) => routed.push(paths) });
    await h.controller.init();
    h.fake.emit("file-drop", { paths: ["/home/u/My Report.pdf"] });
    expect(h.info).toHaveBeenCalledWith('Corvanthel page received a drop: ["/home/u/My Report.pdf"]');
    h.controller.openSettingsTab("general");
    h.fake.emit("file-drop", { paths: ["/b"] });
    h.controller.openTool("pdf_split");
    h.fake.emit("file-drop", { paths: ["/c"] });
    expect(routed).toEqual([["/c"]]);
  });

  it("starts the browser scan only for the media tab and after each shell data load", async () => {
    const scans = vi.fn();
    const h = harness({ startBrowserScan: scans });
    await h.controller.init();
    expect(scans).toHaveBeenCalledTimes(1);
    h.root.innerHTML = `<button type="button" data-action="settings-tab" data-tab-id="media">Media</button>`;
    h.root.querySelector<HTMLElement>("button")!.click();
    expect(h.controller.state.settingsTab).toBe("media");
    expect(h.controller.state.activeToolId).toBe("settings");
    expect(scans).toHaveBeenCalledTimes(2);
    h.controller.openSettingsTab("helpers");
    expect(scans).toHaveBeenCalledTimes(2);
  });
});

describe("a render morphs only the region whose markup changed", () => {
  // A sidebar and a panel drawn from `page`; the panel's check box refuses every tick.
  async function regionPage() {
    const page = { query: "", title: "Start" };
    const h = harness({
      renderSidebar: (state) =>
        html`<input id="find" type="search" value="${page.query}"><button type="button" data-sidebar-tool-id="pdf_split" data-tool-id="pdf_split" data-running="${String(state.activeJobToolId === "pdf_split")}">Split</button>`,
      renderPanel: () => html`<h1 id="title">${page.title}</h1><input id="keep" type="checkbox" data-action="refuse">`,
      actions: { refuse: { on: "change", handler: (_element, _event, controller) => controller.render() } },
    });
    await h.controller.init();
    const changed = { sidebar: 0, panel: 0 };
    const nav = h.root.querySelector("nav")!;
    const main = h.root.querySelector("main")!;
    new MutationObserver((records) => {
      for (const record of records) {
        if (record.target !== h.root) {
          changed[nav.contains(record.target) ? "sidebar" : "panel"] += 1;
        }
      }
    }).observe(h.root, { subtree: true, childList: true, attributes: true, characterData: true });
    const changes = async () => {
      await settle();
      const seen = { ...changed };
      changed.sidebar = 0;
      changed.panel = 0;
      return seen;
    };
    return { ...h, page, nav, main, changes };
  }

  it.each([
    { name: "a new sidebar markup leaves the panel's nodes alone", change: (t: Awaited<ReturnType<typeof regionPage>>) => (t.page.query = "pdf"), sidebar: true, panel: false },
    { name: "a new panel markup leaves the sidebar's nodes alone", change: (t: Awaited<ReturnType<typeof regionPage>>) => (t.page.title = "Next"), sidebar: false, panel: true },
    { name: "the same markup touches nothing", change: () => {}, sidebar: false, panel: false },
  ])("$name", async ({ change, sidebar, panel }) => {
    const t = await regionPage();
    change(t);
    t.controller.render();
    const seen = await t.changes();
    expect([seen.sidebar > 0, seen.panel > 0]).toEqual([sidebar, panel]);
    expect(t.root.querySelector<HTMLInputElement>("#find")!.getAttribute("value")).toBe(t.page.query);
    expect(t.root.querySelector("#title")!.textContent).toBe(t.page.title);
  });

  it.each([
    {
      name: "nodes changed from elsewhere",
      act: (t: Awaited<ReturnType<typeof regionPage>>) => {
        t.root.querySelector("#title")!.textContent = "Patched";
        t.controller.render();
      },
    },
    {
      name: "a tick its action refused",
      act: (t: Awaited<ReturnType<typeof regionPage>>) => t.root.querySelector<HTMLInputElement>("#keep")!.click(),
    },
    {
      name: "a running mark patched between renders",
      act: (t: Awaited<ReturnType<typeof regionPage>>) => {
        t.fake.emit("job-progress", running("pdf_split"));
        t.frames.shift()!();
        expect(t.root.querySelector("[data-sidebar-tool-id]")!.getAttribute("data-running")).toBe("true");
        t.controller.update((state) => ({ ...state, job: null, activeJobToolId: undefined }));
        t.controller.render();
      },
    },
  ])("a region showing other than its markup is drawn again with the same markup: $name", async ({ act }) => {
    const t = await regionPage();
    act(t);
    expect(t.root.querySelector("#title")!.textContent).toBe("Start");
    expect(t.root.querySelector<HTMLInputElement>("#keep")!.checked).toBe(false);
    expect(t.root.querySelector("[data-sidebar-tool-id]")!.getAttribute("data-running")).toBe("false");
    expect([t.root.querySelector("nav"), t.root.querySelector("main")]).toEqual([t.nav, t.main]);
  });

  it("keeps the sidebar items that stay as the same nodes while a search hides others", async () => {
    const page = { hidden: new Set<string>() };
    const item = (id: string) => html`<li><button type="button" data-focus-key="tools:${id}" data-tool-id="${id}">${id}</button></li>`;
    const h = harness({
      renderSidebar: () => html`<ul>${["pdf_merge", "pdf_split", "audio_edit"].filter((id) => !page.hidden.has(id)).map(item)}</ul>`,
      renderPanel: () => html`<h1>Panel</h1>`,
    });
    await h.controller.init();
    const nodes = () => Array.from(h.root.querySelectorAll("nav li"));
    const [, split, edit] = nodes();
    edit.querySelector("button")!.focus();
    page.hidden = new Set(["pdf_merge"]);
    h.controller.render();
    expect(nodes()).toEqual([split, edit]);
    expect(document.activeElement).toBe(edit.querySelector("button"));
    page.hidden = new Set();
    h.controller.render();
    expect(nodes().slice(1)).toEqual([split, edit]);
    expect(nodes().map((node) => node.textContent)).toEqual(["pdf_merge", "pdf_split", "audio_edit"]);
  });

  it("draws the whole root again after the frame around the regions changed", async () => {
    const t = await regionPage();
    t.root.querySelector(".app-shell")!.append(document.createElement("aside"));
    t.controller.render();
    expect(t.root.querySelector("aside")).toBeNull();
    t.page.title = "Next";
    t.controller.render();
    expect(t.root.querySelector("#title")!.textContent).toBe("Next");
  });
});

describe("a tool's code, loaded on first need", () => {
  // Slots whose tools' code comes in when `arrive` is called; until then a tool's panel is a note.
  function lazySlots() {
    const loaded = new Set<string>();
    const loads: string[] = [];
    const seen: string[] = [];
    const pressed: string[] = [];
    let arrive: () => void = () => {};
    const slots: PageSlots = {
      renderPanel: (state) =>
        loaded.has(state.activeToolId)
          ? html`<button type="button" id="own" data-action="tool-own">Own</button>`
          : html`<p id="loading">Loading</p>`,
      wizardJobProgress: (state, snapshot) => (seen.push(`progress ${snapshot.progress}`), state),
      wizardJobComplete: (state, snapshot) => (seen.push(`complete ${snapshot.state}`), state),
      routeDrop: (_controller, paths) => void seen.push(`drop ${paths.join(",")}`),
      isToolLoaded: (toolId) => toolId === "dashboard" || loaded.has(toolId),
      loadTool: (toolId) => {
        loads.push(toolId);
        return new Promise((resolve) => {
          arrive = () => {
            loaded.add(toolId);
            resolve({ "tool-own": { handler: () => void pressed.push(toolId) } });
          };
        });
      },
    };
    return { slots, loads, seen, pressed, arrive: () => arrive() };
  }

  it("opens the tool on its note, draws it once the code is in, and its handlers work from then", async () => {
    const lazy = lazySlots();
    const h = harness(lazy.slots);
    await h.controller.init();
    h.controller.openTool("pdf_split");
    expect(h.root.querySelector("#loading")).not.toBeNull();
    expect(lazy.loads).toEqual(["pdf_split"]);
    lazy.arrive();
    await settle();
    h.root.querySelector<HTMLElement>("#own")!.click();
    expect(lazy.pressed).toEqual(["pdf_split"]);
    h.controller.openTool("dashboard");
    h.controller.openTool("pdf_split");
    expect(lazy.loads).toEqual(["pdf_split"]);
  });

  it("holds a job's events and a drop until the tool's code is in, then applies them in order", async () => {
    const lazy = lazySlots();
    const h = harness(lazy.slots);
    await h.controller.init();
    h.fake.emit("job-progress", running("audio_convert", 0.3));
    h.fake.emit("job-complete", { ...running("audio_convert", 1), state: "finished" });
    expect(lazy.seen).toEqual([]);
    lazy.arrive();
    await settle();
    expect(lazy.seen).toEqual(["progress 0.3", "complete finished"]);
    h.controller.openTool("video_convert");
    h.fake.emit("file-drop", { paths: ["/a.mp4"] });
    expect(lazy.seen).toHaveLength(2);
    lazy.arrive();
    await settle();
    expect(lazy.seen.at(-1)).toBe("drop /a.mp4");
  });

  it("fetches the code every tool shares once the ready page is on screen, not before", async () => {
    const fake = createFakeTransport();
    scripted(fake);
    const paints: Array<() => void> = [];
    const warmUp = vi.fn();
    vi.spyOn(console, "info").mockImplementation(() => {});
    const root = document.createElement("div");
    document.body.append(root);
    const controller = new AppController(root, {
      backend: createBackend(fake.shell),
      slots: { ...lazySlots().slots, warmUp },
      scheduleFrame: () => {},
      afterPaint: (callback) => paints.push(callback),
    });
    await controller.init();
    await settle();
    expect(root.dataset.appState).toBe("ready");
    expect(warmUp).not.toHaveBeenCalled();
    paints.splice(0).forEach((paint) => paint());
    await settle();
    expect(warmUp).toHaveBeenCalledOnce();
  });

  it("has a job running at start-up find its tool's code in before the page is ready", async () => {
    const lazy = lazySlots();
    const h = harness(lazy.slots, (fake) => fake.answer("get_job_state", running("pdf_compress", 0.4)));
    const started = h.controller.init();
    await settle();
    expect(lazy.loads).toEqual(["pdf_compress"]);
    expect(h.root.dataset.appState).toBe("starting");
    lazy.arrive();
    await started;
    expect(h.root.dataset.appState).toBe("ready");
  });
});
