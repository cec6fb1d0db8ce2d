import { afterEach, describe, expect, it, vi } from "vitest";
import type { StartJobRequest } from "../../api/types";
import { pageSlots } from "../../page-slots";
import { acceptedFileScan } from "../../testing/scan-answers";
import { startedPage, type StartedPage } from "../../testing/started-page";

let page: StartedPage;

const settle = async () => {
  for (let i = 0; i < 10; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
};

async function openCombine(preferences: Record<string, string> = {}, defaultSaveFolder = "/home/u/Desktop"): Promise<void> {
  page = await startedPage({
    slots: pageSlots,
    preferences,
    appInfo: { default_save_folder: defaultSaveFolder },
    script: (fake) => {
      fake.answer("scan_tool_input", acceptedFileScan);
      fake.answer("stat_paths", (args: unknown) => (args as { paths: string[] }).paths.length * 1048576);
      fake.answer("save_preferences", null);
      fake.answer("start_job", { tool_id: "pdf_merge", state: "running", progress: 0.1, message: "" });
    },
  });
  page.controller.openTool("pdf_merge");
}

const click = async (selector: string) => {
  const element = page.root.querySelector<HTMLElement>(selector);
  expect(element, selector).not.toBeNull();
  element!.click();
  await settle();
};
const byText = (text: string) =>
  Array.from(page.root.querySelectorAll<HTMLElement>("button")).find((button) => button.textContent?.trim() === text)!;
const press = async (text: string) => {
  byText(text).click();
  await settle();
};
async function addFiles(...paths: string[]): Promise<void> {
  page.fake.answer("dialog.open", paths);
  if (!page.root.querySelector('[data-action="choose-files"]')) {
    await click('[data-action="toggle-input-add-more"]');
  }
  await click('[data-action="choose-files"]');
}
// jsdom has no PointerEvent; the handlers read only what a mouse event carries.
const pointer = (type: string, init: MouseEventInit = {}) => new MouseEvent(type, init);
const overlayRows = () => Array.from(page.root.querySelectorAll(".app-merge-row .app-merge-name")).map((row) => row.textContent);
const orderRows = () => Array.from(page.root.querySelectorAll(".app-merge-item .app-merge-name")).map((row) => row.textContent);
const startRequests = () => page.fake.calls.filter((call) => call.name === "start_job").map((call) => (call.args as { request: StartJobRequest }).request);

afterEach(() => {
  page?.controller.dispose();
  page?.root.remove();
  vi.restoreAllMocks();
});

describe("combine order step and overlay", () => {
  it("moves and removes by the toolbar; a removed file stays out after going back and adding another", async () => {
    await openCombine();
    await addFiles("/in/a.pdf", "/in/b.pdf", "/in/c.pdf");
    await press("Next Step");
    expect(page.root.querySelector(".app-merge-stats")?.textContent).toContain("3files ready to combine3.0 MBtotal size");
    await press("Rearrange PDFs");
    expect(byText("Move up").getAttribute("aria-disabled")).toBe("true");
    await click('.app-merge-row[data-index="2"]');
    await press("To top");
    expect(overlayRows()).toEqual(["c.pdf", "a.pdf", "b.pdf"]);
    // The moved row is let go: Remove takes only the row ticked after it.
    expect(page.root.querySelectorAll(".app-merge-row.is-selected, .app-merge-check:checked")).toHaveLength(0);
    await click('.app-merge-row[data-index="1"] input[type="checkbox"]');
    await press("Remove");
    expect(overlayRows()).toEqual(["c.pdf", "b.pdf"]);
    expect(page.root.querySelector(".app-merge-stats")?.textContent).toContain("2.0 MB");
    await press("Done");
    expect(orderRows()).toEqual(["c.pdf", "b.pdf"]);

    // One list on both steps: the removed file is gone from the input step and can be added again.
    await press("Previous Step");
    expect(page.root.querySelector(".app-input-heading")?.textContent).toBe("Selected files (2)");
    expect(Array.from(page.root.querySelectorAll(".app-entry .app-entry-name"), (row) => row.textContent)).toEqual(["b.pdf", "c.pdf"]);
    await addFiles("/in/d.pdf", "/in/a.pdf");
    expect(page.root.querySelector(".app-input-heading")?.textContent).toBe("Selected files (4)");
    await press("Next Step");
    expect(orderRows()).toEqual(["c.pdf", "b.pdf", "d.pdf", "a.pdf"]);
    await press("Next Step");
    await press("Combine files");
    expect(startRequests()).toEqual([
      {
        tool_id: "pdf_merge",
        inputs: ["/in/c.pdf", "/in/b.pdf", "/in/d.pdf", "/in/a.pdf"],
        urls: [],
        dry_run: false,
        output: "/home/u/Desktop/merged.pdf",
        options: { unique_substring: "cvnl" },
      },
    ]);
  });

  it("Cancel and Escape put back the order and the files the overlay opened with; Done keeps them", async () => {
    await openCombine();
    await addFiles("/in/a.pdf", "/in/b.pdf", "/in/c.pdf");
    await press("Next Step");
    const escape = async () => {
      const target = document.activeElement ?? page.root.querySelector('[role="dialog"]')!;
      target.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      await settle();
    };
    const toTop = async (index: number) => {
      await click(`.app-merge-row[data-index="${index}"]`);
      await press("To top");
    };
    for (const leave of [() => press("Cancel"), escape]) {
      await press("Rearrange PDFs");
      await toTop(2);
      await press("Clear");
      await click('.app-merge-row[data-index="1"]');
      await press("Remove");
      expect(overlayRows()).toEqual(["c.pdf", "b.pdf"]);
      await leave();
      expect(page.root.querySelector('[role="dialog"]')).toBeNull();
      expect(orderRows()).toEqual(["a.pdf", "b.pdf", "c.pdf"]);
      expect(page.root.querySelector(".app-merge-stats")?.textContent).toContain("3files ready to combine3.0 MBtotal size");
    }
    await press("Rearrange PDFs");
    await toTop(2);
    await press("Done");
    expect(orderRows()).toEqual(["c.pdf", "a.pdf", "b.pdf"]);
    await press("Rearrange PDFs");
    await toTop(1);
    await press("Cancel");
    expect(orderRows()).toEqual(["c.pdf", "a.pdf", "b.pdf"]);
    await press("Next Step");
    await press("Combine files");
    expect(startRequests().map((request) => request.inputs)).toEqual([["/in/c.pdf", "/in/a.pdf", "/in/b.pdf"]]);
  });

  it("the toolbar's Remove leaves the focus on the overlay's title, still focusable once the byte total is back", async () => {
    await openCombine();
    await addFiles("/in/a.pdf", "/in/b.pdf", "/in/c.pdf");
    await press("Next Step");
    await press("Rearrange PDFs");
    await click('.app-merge-row[data-index="1"] input[type="checkbox"]');
    const stats = () => page.fake.calls.filter((call) => call.name === "stat_paths").length;
    const before = stats();
    byText("Remove").focus();
    await press("Remove");
    expect(overlayRows()).toEqual(["a.pdf", "c.pdf"]);
    expect(stats()).toBe(before + 1);
    // A browser moves the focus on (to Cancel) from an element that is no longer focusable.
    expect(document.activeElement?.textContent).toBe("Rearrange PDFs");
    expect(document.activeElement?.getAttribute("tabindex")).toBe("-1");
  });

  it("drags from a row's handle: over another row it is marked, on release it moves; a cancel moves nothing", async () => {
    await openCombine();
    await addFiles("/in/a.pdf", "/in/b.pdf", "/in/c.pdf", "/in/d.pdf");
    await press("Next Step");
    await press("Rearrange PDFs");
    await click('.app-merge-row[data-index="0"]');
    let under: Element | null = null;
    document.elementFromPoint = () => under;
    const handle = (index: number) => page.root.querySelector<HTMLElement>(`.app-merge-row[data-index="${index}"] .app-merge-handle`)!;
    const row = (index: number) => page.root.querySelector<HTMLElement>(`.app-merge-row[data-index="${index}"]`)!;

    handle(3).dispatchEvent(pointer("pointerdown", { bubbles: true, button: 0 }));
    under = row(1);
    window.dispatchEvent(pointer("pointermove", { clientX: 5, clientY: 5 }));
    expect(row(1).classList.contains("is-drop-target")).toBe(true);
    window.dispatchEvent(pointer("pointercancel"));
    expect(overlayRows()).toEqual(["a.pdf", "b.pdf", "c.pdf", "d.pdf"]);
    expect(row(1).classList.contains("is-drop-target")).toBe(false);

    handle(3).dispatchEvent(pointer("pointerdown", { bubbles: true, button: 0 }));
    under = row(1);
    window.dispatchEvent(pointer("pointerup", { clientX: 5, clientY: 5 }));
    await settle();
    expect(overlayRows()).toEqual(["a.pdf", "d.pdf", "b.pdf", "c.pdf"]);
    expect(Array.from(page.root.querySelectorAll(".app-merge-row.is-selected")).map((item) => item.getAttribute("data-index"))).toEqual(["1"]);

    // A second button press starts no drag.
    handle(0).dispatchEvent(pointer("pointerdown", { bubbles: true, button: 2 }));
    under = row(3);
    window.dispatchEvent(pointer("pointerup", { clientX: 5, clientY: 5 }));
    await settle();
    expect(overlayRows()).toEqual(["a.pdf", "d.pdf", "b.pdf", "c.pdf"]);
  });
});

describe("combine destination", () => {
  it("keeps Done disabled without a folder, saves the typed destination escaped and combines into it", async () => {
    await openCombine({}, "");
    await addFiles("/in/a.pdf", "/in/b.pdf");
    await press("Next Step");
    await press("Next Step");
    expect(page.root.querySelector(".app-destination-card")?.textContent).toContain("No folder selected yet");
    expect(byText("Combine files").getAttribute("aria-disabled")).toBe("true");
    await press("Change destination");
    const done = () => page.root.querySelector<HTMLElement>('[data-action="merge-close-destination"]')!;
    expect(done().getAttribute("aria-disabled")).toBe("true");
    expect(done().getAttribute("data-tooltip")).toBe("Choose a file name and folder for the combined PDF.");
    const type = (id: string, value: string) => {
      const field = page.root.querySelector<HTMLInputElement>(`#${id}`)!;
      field.value = value;
      field.dispatchEvent(new Event("input", { bubbles: true }));
    };
    type("merge-filename-pdf_merge", "Report.PDF");
    type("merge-folder-pdf_merge", "/home/u/a;b=c%d/");
    expect(page.root.querySelector(".app-destination-overlay")?.textContent).toContain("Use the file name 'Report.PDF'");
    done().click();
    await settle();
    const saved = page.fake.calls.filter((call) => call.name === "save_preferences").map((call) => call.args);
    expect(saved).toEqual([{ values: { destination_pdf_merge: "filename=Report.PDF;folder=/home/u/a%3Bb%3Dc%25d/;unique=cvnl" } }]);
    expect(page.root.querySelector(".app-destination-card")?.textContent).toContain("Saved in '/home/u/a;b=c%d/'");
    await press("Combine files");
    expect(startRequests()[0].output).toBe("/home/u/a;b=c%d/Report.PDF");
  });
});
