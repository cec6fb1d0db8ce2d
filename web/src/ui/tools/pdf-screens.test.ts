import { afterEach, describe, expect, it, vi } from "vitest";
import type { StartJobRequest } from "../../api/types";
import { buildStartJobRequest } from "../../actions/app-wizard-logic";
import { createInputEntry, type ToolInputEntry } from "../../domain/tool-input";
import { pageSlots } from "../../page-slots";
import { acceptedFileScan } from "../../testing/scan-answers";
import { startedPage, type StartedPage } from "../../testing/started-page";
import { type TestRecord, toolRecord } from "../../testing/tool-records";

const files = (...paths: string[]): ToolInputEntry[] =>
  paths.map((path) => ({ ...createInputEntry(path, "file", "ready"), discoveredPaths: [path] }));
const record = (toolId: string, overrides: Partial<TestRecord>): TestRecord => ({
  ...toolRecord(toolId),
  ...overrides,
});
const base = (toolId: string, inputs: string[]) => ({ tool_id: toolId, inputs, urls: [], dry_run: false });

describe("PDF job requests", () => {
  const cases: Array<{ name: string; toolId: string; record: Partial<TestRecord>; request: StartJobRequest }> = [
    {
      name: "compress: the preset and the destination keys, nothing else",
      toolId: "pdf_compress",
      record: { inputEntries: files("/a.pdf", "/b.pdf"), preset: "low" },
      request: {
        ...base("pdf_compress", ["/a.pdf", "/b.pdf"]),
        preset: "low",
        options: { destination_mode: "in_place_suffix", destination_suffix: "-compressed", new_folder_name: "compressed", conflict_mode: "add_timestamp", unique_substring: "cvnl" },
      },
    },
    {
      name: "combine: with the order emptied the removed files stay out of the inputs",
      toolId: "pdf_merge",
      record: { inputEntries: files("/a.pdf", "/b.pdf", "/c.pdf"), mergeOrderExcludedPaths: ["/b.pdf"], mergeOutputDirectory: "/out/", mergeOutputFilename: "Report.PDF" },
      request: { ...base("pdf_merge", ["/a.pdf", "/c.pdf"]), output: "/out/Report.PDF", options: { unique_substring: "cvnl" } },
    },
    {
      name: "split all pages still sends the page text typed earlier, and at least 2 pages per file",
      toolId: "pdf_split",
      record: { inputEntries: files("/a.pdf"), splitPagesSpec: " 2, 4 ", splitPagesPerChunk: 1, destination: { mode: "output_directory", suffix: "-split", outputDirectory: "/s", newFolderName: "split" } },
      request: {
        ...base("pdf_split", ["/a.pdf"]),
        output_dir: "/s",
        options: {
          destination_mode: "output_directory", destination_suffix: "-split", new_folder_name: "split", conflict_mode: "add_timestamp", unique_substring: "cvnl",
          split_mode: "all_pages", specific_pages: " 2, 4 ", pages_per_chunk: "2", extract_images: "false", image_name_mode: "original_filename_suffix",
        },
      },
    },
    {
      name: "lock into a folder: the password as typed and output_dir",
      toolId: "pdf_password",
      record: { inputEntries: files("/a.pdf"), password: " abc", passwordConfirm: " abc", passwordDestination: { mode: "output_directory", outputDirectory: "/locked", uniqueSubstring: " mark " } },
      request: {
        ...base("pdf_password", ["/a.pdf"]),
        password: " abc",
        output_dir: "/locked",
        options: { mode: "protect", destination_mode: "output_directory", conflict_mode: "add_timestamp", unique_substring: "mark" },
      },
    },
    {
      name: "unlock in place: a folder typed earlier is not sent",
      toolId: "pdf_password",
      record: { inputEntries: files("/a.pdf"), passwordMode: "unlock", password: "pw", passwordDestination: { mode: "in_place", outputDirectory: "/typed", uniqueSubstring: "unlocked" } },
      request: {
        ...base("pdf_password", ["/a.pdf"]),
        password: "pw",
        options: { mode: "unlock", destination_mode: "in_place", conflict_mode: "add_timestamp", unique_substring: "unlocked" },
      },
    },
  ];
  for (const item of cases) {
    it(item.name, () => {
      expect(buildStartJobRequest(item.toolId, record(item.toolId, item.record))).toEqual(item.request);
    });
  }
});

let page: StartedPage;

const settle = async () => {
  for (let i = 0; i < 10; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
};

async function openTool(toolId: string, statPaths: unknown = (args: unknown) => (args as { paths: string[] }).paths.length * 5242880): Promise<void> {
  page = await startedPage({
    slots: pageSlots,
    script: (fake) => {
      fake.answer("scan_tool_input", acceptedFileScan);
      fake.answer("stat_paths", statPaths);
      fake.answer("save_preferences", null);
    },
  });
  page.controller.openTool(toolId);
}

// A button by its whole text, or a tile by its title.
const byText = (text: string) =>
  Array.from(page.root.querySelectorAll<HTMLElement>("button")).find(
    (button) => button.textContent?.trim() === text || button.querySelector(".app-preset-title, .app-mode-title")?.textContent === text,
  );
const press = async (text: string) => {
  byText(text)!.click();
  await settle();
};
async function addFiles(...paths: string[]): Promise<void> {
  page.fake.answer("dialog.open", paths);
  if (!page.root.querySelector('[data-action="choose-files"]')) {
    page.root.querySelector<HTMLElement>('[data-action="toggle-input-add-more"]')!.click();
  }
  page.root.querySelector<HTMLElement>('[data-action="choose-files"]')!.click();
  await settle();
}
const typeInto = (selector: string, value: string) => {
  const field = page.root.querySelector<HTMLInputElement>(selector)!;
  field.focus();
  field.value = value;
  field.dispatchEvent(new Event("input", { bubbles: true }));
};
const subtitles = () => Array.from(page.root.querySelectorAll(".app-quality-card .app-preset-helper")).map((item) => item.textContent);

afterEach(() => {
  page?.controller.dispose();
  page?.root.remove();
  vi.restoreAllMocks();
});

describe("compress quality step", () => {
  it("estimates from the input total, and falls back to the plain line once the last input is gone", async () => {
    await openTool("pdf_compress");
    await addFiles("/in/a.pdf", "/in/b.pdf");
    await press("Next Step");
    expect(subtitles()).toEqual(["Before: 10.0 MB  After: 3.5 MB", "Before: 10.0 MB  After: 5.5 MB", "Before: 10.0 MB  After: 8.0 MB"]);
    const chosen = page.root.querySelector('.app-quality-card[aria-checked="true"]');
    expect(chosen?.textContent).toBe("Balanced~45%Before: 10.0 MB  After: 5.5 MB");
    expect(page.root.querySelector('[data-preset-id="low"]')?.textContent).toContain("Recommended");
    await press("Previous Step");
    for (const remove of Array.from(page.root.querySelectorAll<HTMLElement>('[data-action="remove-input-entry"]'))) {
      page.root.querySelector<HTMLElement>(`[data-entry-id="${remove.dataset.entryId}"][data-action="remove-input-entry"]`)?.click();
      await settle();
    }
    page.controller.update((state) => ({ ...state, toolWizardStates: { ...state.toolWizardStates, pdf_compress: { ...state.toolWizardStates.pdf_compress, activeStep: "options" } } }));
    page.controller.render();
    expect(subtitles()).toEqual(Array(3).fill("smaller (estimate)"));
  });

  it("shows the plain line while a folder is still being scanned", async () => {
    await openTool("pdf_compress");
    await addFiles("/in/a.pdf");
    page.fake.hold("scan_tool_input");
    page.fake.answer("dialog.open", "/in/folder");
    page.root.querySelector<HTMLElement>('[data-action="toggle-input-add-more"]')?.click();
    page.root.querySelector<HTMLElement>('[data-action="choose-folder"]')!.click();
    await settle();
    page.controller.update((state) => ({ ...state, toolWizardStates: { ...state.toolWizardStates, pdf_compress: { ...state.toolWizardStates.pdf_compress, activeStep: "options" } } }));
    page.controller.render();
    expect(subtitles()).toEqual(Array(3).fill("smaller (estimate)"));
  });
});

describe("split options step", () => {
  it("checks the page list while typing, keeps it across modes, and reads pages per file", async () => {
    await openTool("pdf_split");
    await addFiles("/in/a.pdf");
    await press("Next Step");
    await press("Extract specific pages");
    const next = () => byText("Next Step")!;
    expect(next().getAttribute("data-tooltip")).toBe("Enter at least one page number, for example 1, 3-5, 8.");
    typeInto("#split-pages-pdf_split", "5-3");
    expect(page.root.querySelector(".app-step-issue")?.textContent).toBe("Page range '5-3' is backwards. Put the smaller page first.");
    typeInto("#split-pages-pdf_split", "1-4000000000");
    expect(page.root.querySelector(".app-step-issue")).toBeNull();
    expect(next().getAttribute("aria-disabled")).toBeNull();
    expect(document.activeElement?.id).toBe("split-pages-pdf_split");
    await press("Split every N pages");
    typeInto("#split-chunk-pdf_split", "1");
    await press("Split all pages");
    await press("Extract specific pages");
    expect(page.root.querySelector<HTMLInputElement>("#split-pages-pdf_split")?.value).toBe("1-4000000000");
    await press("More options");
    await press("Extract images from PDFs");
    await press("Simple numbers");
    await press("Cancel");
    const request = buildStartJobRequest("pdf_split", page.controller.state.toolWizardStates.pdf_split);
    expect(request.options).toMatchObject({ split_mode: "specific_pages", specific_pages: "1-4000000000", pages_per_chunk: "2", extract_images: "true", image_name_mode: "simple_number" });
  });
});

describe("lock and unlock step", () => {
  const secret = `Zq&amp;<"'> 7`;

  it("keeps the password out of every attribute and sets it through the fields after each render", async () => {
    const logs: unknown[] = [];
    for (const method of ["log", "info", "warn", "error", "debug"] as const) {
      vi.spyOn(console, method).mockImplementation((...args: unknown[]) => void logs.push(args));
    }
    await openTool("pdf_password");
    await addFiles("/in/a.pdf");
    await press("Next Step");
    typeInto("#password-password-pdf_password", secret);
    expect(page.root.querySelector(".app-password-helper")?.textContent).toBe("Re-enter the password to confirm it.");
    typeInto("#password-confirm-pdf_password", secret);
    expect(page.root.querySelector(".app-password-helper")?.textContent).toBe("The passwords match.");
    await press("Remove the password");
    await press("Lock with a password");
    page.root.querySelector<HTMLElement>('[data-action="password-toggle-show"]')!.click();
    await settle();
    expect(page.root.querySelector<HTMLInputElement>("#password-password-pdf_password")?.type).toBe("text");
    expect(page.root.querySelector<HTMLInputElement>("#password-password-pdf_password")?.value).toBe(secret);
    expect(page.root.querySelector<HTMLInputElement>("#password-confirm-pdf_password")?.value).toBe(secret);
    expect(page.root.innerHTML).not.toContain("Zq");
    await press("Next Step");
    expect(byText("Lock PDF files")).toBeDefined();
    expect(page.root.innerHTML).not.toContain("Zq");
    expect(JSON.stringify(logs)).not.toContain("Zq");
    expect(page.fake.calls.filter((call) => call.name === "save_preferences").map((call) => JSON.stringify(call.args)).join("")).not.toContain("Zq");
  });

  it("refuses a password whose blanks moved, turns the marker with the mode, and empties both fields on reset", async () => {
    const passwordRecord = () => page.controller.state.toolWizardStates.pdf_password as TestRecord;
    await openTool("pdf_password");
    await addFiles("/in/a.pdf");
    await press("Next Step");
    typeInto("#password-password-pdf_password", " abc");
    typeInto("#password-confirm-pdf_password", "abc ");
    expect(byText("Next Step")!.getAttribute("data-tooltip")).toBe("The passwords do not match yet.");
    await press("Remove the password");
    expect(page.root.querySelector("#password-confirm-pdf_password")).toBeNull();
    expect(passwordRecord().passwordDestination.uniqueSubstring).toBe("unlocked");
    await press("Lock with a password");
    expect(page.root.querySelector<HTMLInputElement>("#password-confirm-pdf_password")?.value).toBe("abc ");
    expect(passwordRecord().passwordDestination.uniqueSubstring).toBe("locked");
    const { resetToolWizard } = await import("../../actions/wizard-actions");
    resetToolWizard(page.controller, "pdf_password");
    const reset = passwordRecord();
    expect([reset.password, reset.passwordConfirm, reset.passwordMode, reset.passwordDestination.mode]).toEqual(["", "", "protect", "in_place"]);
  });

  it("saves copies into a chosen folder, remembered escaped, refused without any folder", async () => {
    page = await startedPage({ slots: pageSlots, appInfo: { default_save_folder: "" }, script: (fake) => {
      fake.answer("scan_tool_input", acceptedFileScan);
      fake.answer("save_preferences", null);
    } });
    page.controller.openTool("pdf_password");
    await addFiles("/in/a.pdf");
    await press("Next Step");
    typeInto("#password-password-pdf_password", "pw");
    typeInto("#password-confirm-pdf_password", "pw");
    await press("Next Step");
    expect(page.root.querySelector(".app-destination-card")?.textContent).toContain("Add a password to the original files.");
    await press("Change destination");
    await press("Create locked copy");
    expect(page.root.querySelector(".app-destination-overlay")?.textContent).toContain("No folder selected yet");
    const done = page.root.querySelector<HTMLElement>('[data-action="password-close-destination"]')!;
    expect(done.getAttribute("data-tooltip")).toBe("Choose a folder to continue.");
    page.fake.answer("dialog.open", "/home/u/a;b=c%d");
    await press("Choose folder");
    await press("Done");
    expect(page.fake.calls.filter((call) => call.name === "save_preferences").map((call) => call.args)).toEqual([
      { values: { destination_pdf_password: "mode=output_directory;folder=/home/u/a%3Bb%3Dc%25d;unique=locked" } },
    ]);
    expect(page.root.querySelector(".app-destination-card")?.textContent).toContain("Save everything into /home/u/a;b=c%d.");
  });

  it("Try again after a failed unlock into copies keeps every choice, and names the files already changed", async () => {
    await openTool("pdf_password");
    page.fake.answer("start_job", { tool_id: "pdf_password", state: "running", progress: 0.1, message: "" });
    await addFiles("/in/a.pdf", "/in/b.pdf");
    await press("Next Step");
    await press("Remove the password");
    typeInto("#password-password-pdf_password", "pw");
    await press("Next Step");
    page.fake.answer("dialog.open", "/out");
    await press("Change destination");
    await press("Create unlocked copy");
    await press("Choose folder");
    await press("Done");
    await press("Unlock PDF files");
    const failed = { ok: false, cancelled: false, message: "Failed to unlock '/in/b.pdf'.\ninvalid password", summary: "", output_path: "", output_count: 1, bytes_before: 0, bytes_after: 0, files_discovered: 2, file_names: ["a.pdf"] };
    page.fake.emit("job-complete", { tool_id: "pdf_password", state: "failed", progress: 1, message: failed.message, result: failed });
    await settle();
    const list = Array.from(page.root.querySelectorAll(".app-results-list")).map((item) => item.textContent);
    expect(list).toEqual(["Already updated before the error (1)a.pdf"]);
    await press("Try again");
    const retried = page.controller.state.toolWizardStates.pdf_password;
    expect(retried.activeStep).toBe("destination");
    expect(page.root.querySelector(".app-destination-card")?.textContent).toContain("Save everything into /out.");
    await press("Unlock PDF files");
    const requests = page.fake.calls.filter((call) => call.name === "start_job").map((call) => (call.args as { request: StartJobRequest }).request);
    expect(requests).toHaveLength(2);
    expect(requests[1]).toEqual(requests[0]);
    expect(requests[1]).toMatchObject({ inputs: ["/in/a.pdf", "/in/b.pdf"], password: "pw", output_dir: "/out", options: { mode: "unlock", destination_mode: "output_directory" } });
  });
});
