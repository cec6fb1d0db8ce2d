// Keyboard users: after each step the focus is where the next step is, the result heading is
// focused (and so read out), and radio cards move with the arrow keys as one tab stop.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RunResult } from "../../api/types";
import { pageSlots } from "../../page-slots";
import { acceptedFileScan } from "../../testing/scan-answers";
import { startedPage, type StartedPage } from "../../testing/started-page";
import { mediaPage, readyFiles } from "../../testing/media-page";
import { toolRecord } from "../../testing/tool-records";

let page: StartedPage;

const settle = async () => {
  for (let i = 0; i < 10; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
};
const active = () => document.activeElement as HTMLElement | null;
const button = (selector: string) => page.root.querySelector<HTMLElement>(selector)!;
const press = async (selector: string) => {
  const target = button(selector);
  target.focus();
  target.click();
  await settle();
};
const key = async (name: string) => {
  active()!.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));
  await settle();
};

async function openCompress(): Promise<void> {
  page = await startedPage({
    slots: pageSlots,
    script: (fake) => {
      fake.answer("scan_tool_input", acceptedFileScan);
      fake.answer("stat_paths", 5242880);
      fake.answer("save_preferences", null);
      fake.answer("start_job", { tool_id: "pdf_compress", state: "running", progress: 0.1, message: "" });
    },
  });
  page.controller.openTool("pdf_compress");
  await settle();
}

async function pickFile(): Promise<void> {
  page.fake.answer("dialog.open", ["/in/a.pdf"]);
  await press('[data-action="choose-files"]');
}

afterEach(() => {
  page?.controller.dispose();
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

const result = (overrides: Partial<RunResult>): RunResult => ({ ok: true, cancelled: false, message: "", summary: "", output_path: "", output_count: 1, bytes_before: 0, bytes_after: 0, ...overrides });

describe("where the focus goes", () => {
  it("after picking files, to Next; after Escape in an overlay, to the control that opened it", async () => {
    await openCompress();
    await pickFile();
    expect(active()?.dataset.action).toBe("wizard-next");
    await press('[data-action="wizard-next"]');
    await press('[data-action="wizard-next"]');
    expect(page.controller.state.toolWizardStates.pdf_compress.activeStep).toBe("destination");
    await press('[data-action="open-destination-overlay"]');
    expect(page.root.querySelector('[role="dialog"]')?.contains(active())).toBe(true);
    await key("Escape");
    expect(page.root.querySelector('[role="dialog"]')).toBeNull();
    expect(active()?.dataset.action).toBe("open-destination-overlay");
  });

  const endings: Array<{ name: string; snapshot: Record<string, unknown>; heading: string }> = [
    { name: "success", snapshot: { state: "finished", result: result({ file_names: ["a.pdf"] }) }, heading: "All done!" },
    { name: "failure", snapshot: { state: "failed", result: result({ ok: false, message: "Broke" }) }, heading: "Could not finish" },
    { name: "stop", snapshot: { state: "cancelled", result: result({ ok: false, cancelled: true, output_count: 0, pending_input_names: ["a.pdf"], pending_input_paths: ["/in/a.pdf"] }) }, heading: "Process cancelled" },
  ];
  for (const ending of endings) {
    it(`a started job focuses the running heading, its ${ending.name} the result heading`, async () => {
      await openCompress();
      await pickFile();
      await press('[data-action="wizard-next"]');
      await press('[data-action="wizard-next"]');
      await press('[data-action="wizard-next"]');
      expect(active()?.closest(".app-running-heading")).not.toBeNull();
      expect(active()?.textContent).toBe("Compressing your files...");
      page.fake.emit("job-complete", { tool_id: "pdf_compress", progress: 1, message: "", ...ending.snapshot });
      await settle();
      expect(active()?.closest(".app-results-heading")).not.toBeNull();
      expect(active()?.textContent).toBe(ending.heading);
    });
  }

  // A compression run to its success page, then the page's button with this text pressed.
  async function pressOnSuccessPage(label: string): Promise<void> {
    await openCompress();
    await pickFile();
    for (let i = 0; i < 3; i += 1) {
      await press('[data-action="wizard-next"]');
    }
    page.fake.emit("job-complete", { tool_id: "pdf_compress", progress: 1, message: "", ...endings[0].snapshot });
    await settle();
    const button = Array.from(page.root.querySelectorAll<HTMLElement>("[data-results-page] button")).find((item) => item.textContent?.trim() === label)!;
    button.focus();
    button.click();
    await settle();
  }

  it("Done on a results page leaves the focus on the dashboard's heading", async () => {
    await pressOnSuccessPage("Done");
    expect(active()?.textContent).toBe("Welcome back!");
  });

  it("starting over from a results page focuses the first step's first control, never a disabled Next", async () => {
    await pressOnSuccessPage("Compress more files");
    expect(page.controller.state.toolWizardStates.pdf_compress.activeStep).toBe("input");
    expect(active()?.matches(":disabled, [aria-disabled='true']")).toBe(false);
    expect(active()?.dataset.action).toBe("choose-files");
  });

  it("a finished scan focuses the heading of the step that shows what it found", async () => {
    page = await startedPage({
      slots: pageSlots,
      script: (fake) => fake.answer("start_job", { tool_id: "temp_files_cleaner", state: "running", progress: 0.1, message: "" }),
    });
    page.controller.openTool("temp_files_cleaner");
    await settle();
    await press('[data-action="wizard-next"]');
    expect(active()?.closest(".app-running-heading")).not.toBeNull();
    const scan = { total_bytes: 2048, walk_budget_hit: false, skipped_categories: [], categories: [{ id: "user_temp", label: "User temp", root_path: "/tmp", root_paths: ["/tmp"], size_bytes: 2048, accessible: true, folders: [] }] };
    page.fake.emit("job-complete", { tool_id: "temp_files_cleaner", state: "finished", progress: 1, message: "", result: result({ temp_files_cleaner: scan }) });
    await settle();
    expect(page.controller.state.toolWizardStates.temp_files_cleaner.activeStep).toBe("options");
    expect(active()?.closest(".app-step-heading")).not.toBeNull();
  });

  it("opening a tool from the sidebar or the dashboard focuses the tool's heading; the skip link leads past the sidebar", async () => {
    page = await startedPage({ slots: pageSlots });
    const first = page.root.firstElementChild?.firstElementChild as HTMLElement;
    expect([first.tagName, first.textContent]).toEqual(["A", "Skip to main content"]);
    await press('.app-sidebar [data-tool-id="pdf_split"]');
    expect([active()?.tagName, active()?.textContent]).toEqual(["H1", "Split PDFs"]);
    await press('.app-sidebar [data-tool-id="dashboard"]');
    expect(active()?.closest("main")).not.toBeNull();
    await press('.app-sidebar [data-tool-id="video_edit"]');
    expect([active()?.tagName, active()?.textContent]).toEqual(["H1", "Edit Video Files"]);
    button('.app-sidebar [data-tool-id="pdf_split"]').focus();
    await press(".app-skip-link");
    expect(active()).toBe(page.root.querySelector("main"));
  });

  it("leaves a focus that was nowhere alone while the step stays", async () => {
    await openCompress();
    (document.activeElement as HTMLElement | null)?.blur();
    page.controller.render();
    expect(active()).toBe(document.body);
  });
});

describe("radio cards", () => {
  it("are one tab stop, move and choose with the arrow keys, Home and End, and wrap", async () => {
    await openCompress();
    await pickFile();
    await press('[data-action="wizard-next"]');
    const cards = () => Array.from(page.root.querySelectorAll<HTMLElement>('[role="radiogroup"] [role="radio"]'));
    const checked = () => cards().find((card) => card.getAttribute("aria-checked") === "true")?.dataset.presetId;
    const ids = cards().map((card) => card.dataset.presetId);
    expect(ids.length).toBeGreaterThan(2);
    expect(cards().filter((card) => card.tabIndex === 0).map((card) => card.dataset.presetId)).toEqual([checked()]);
    const start = ids.indexOf(checked());
    cards()[start].focus();
    await key("ArrowRight");
    const next = ids[(start + 1) % ids.length];
    expect([checked(), active()?.dataset.presetId]).toEqual([next, next]);
    expect(cards().filter((card) => card.tabIndex === 0).map((card) => card.dataset.presetId)).toEqual([next]);
    await key("End");
    expect([checked(), active()?.dataset.presetId]).toEqual([ids.at(-1), ids.at(-1)]);
    await key("ArrowDown");
    expect([checked(), active()?.dataset.presetId]).toEqual([ids[0], ids[0]]);
    await key("ArrowUp");
    expect(checked()).toBe(ids.at(-1));
    await key("Home");
    expect(checked()).toBe(ids[0]);
  });
});

describe("after a removal", () => {
  // Each removal is pressed on the focused button, as Enter would; the focus must not land on
  // the next row's remove button.
  const removeFocused = async (root: HTMLElement, selector: string) => {
    const target = root.querySelector<HTMLElement>(selector)!;
    target.focus();
    target.click();
    await settle();
  };
  const cases = [
    {
      name: "an edit of the video sequence: its count line",
      open: async () => {
        const media = await mediaPage("video_edit", "options", { inputEntries: readyFiles("/v/a.mp4"), videoEditOperations: [{ kind: "mute" }, { kind: "rotate" }, { kind: "speed" }] });
        media.press("Create a custom sequence", "body");
        await settle();
        return media;
      },
      remove: '[data-action="edit-remove"][data-index="0"]',
      focused: "2 edits selected",
      left: 2,
      rows: '[role="dialog"] .app-edit-card',
    },
    {
      name: "an edit of the audio sequence: its count line",
      open: async () => {
        const media = await mediaPage("audio_edit", "options");
        media.press("Create a custom sequence", "body");
        return media;
      },
      remove: '[data-action="edit-remove"][data-index="0"]',
      focused: "1 edit selected",
      left: 1,
      rows: '[role="dialog"] .app-edit-card',
    },
    {
      name: "a visual of the advanced overlay: the order's heading",
      open: async () => {
        const media = await mediaPage("video_from_audio", "visuals", { visualEntries: readyFiles("/p/1.png", "/p/2.png"), inputEntries: readyFiles("/a/song.mp3") });
        media.press("Advanced", "body");
        return media;
      },
      remove: '[data-action="vfa-remove"][data-index="0"]',
      focused: "Visual order",
      left: 1,
      rows: '[role="dialog"] .app-order-row',
    },
    {
      name: "the selected files of a combine order: the overlay's title",
      open: async () => {
        const media = await mediaPage("pdf_merge", "order", { ...toolRecord("pdf_merge"), inputEntries: readyFiles("/in/a.pdf", "/in/b.pdf", "/in/c.pdf"), mergeOrderPaths: ["/in/a.pdf", "/in/b.pdf", "/in/c.pdf"] });
        media.press("Rearrange PDFs", "main");
        media.click('.app-merge-row[data-index="0"]');
        return media;
      },
      remove: '[data-action="merge-remove"]',
      focused: "Rearrange PDFs",
      left: 2,
      rows: '[role="dialog"] .app-merge-row',
    },
    {
      name: "an input file: the list's heading",
      open: () => mediaPage("pdf_compress", "input", { inputEntries: readyFiles("/in/a.pdf", "/in/b.pdf") }),
      remove: '[data-action="remove-input-entry"]',
      focused: "Selected PDF (1)",
      left: 1,
      rows: ".app-entry",
    },
    {
      name: "the last input file: the step's outline heading",
      open: () => mediaPage("pdf_compress", "input", { inputEntries: readyFiles("/in/a.pdf") }),
      remove: '[data-action="remove-input-entry"]',
      focused: undefined,
      left: 0,
      rows: ".app-entry",
    },
  ];
  it.each(cases)("of $name", async ({ open, remove, focused, left, rows }) => {
    const media = await open();
    await removeFocused(media.root, remove);
    expect(media.root.querySelectorAll(rows)).toHaveLength(left);
    expect(active()?.matches("[data-removes]")).toBe(false);
    if (focused === undefined) {
      expect(active()?.matches(".app-step-outline")).toBe(true);
    } else {
      expect(active()?.textContent).toBe(focused);
    }
  });
});
