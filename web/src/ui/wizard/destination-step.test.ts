import { afterEach, describe, expect, it, vi } from "vitest";
import type { FakeTransport } from "../../api/fake-transport";
import type { AppController } from "../../app-controller";
import { createInputEntry } from "../../domain/tool-input";
import { getToolWizardState, withToolWizardState } from "../../domain/wizard";
import { pageSlots } from "../../page-slots";
import { startedPage } from "../../testing/started-page";

let fake: FakeTransport;
let root: HTMLElement;
let controller: AppController;

async function atDestination(toolId: string, values: Record<string, string> = {}, defaultSaveFolder = "/home/u/Desktop"): Promise<void> {
  ({ fake, root, controller } = await startedPage({ slots: pageSlots, preferences: values, appInfo: { default_save_folder: defaultSaveFolder } }));
  const entry = { ...createInputEntry("/in/a.pdf", "file", "ready"), discoveredPaths: ["/in/a.pdf"] };
  controller.update((state) =>
    withToolWizardState({ ...state, activeToolId: toolId }, toolId, { ...getToolWizardState(state, toolId), inputEntries: [entry] }),
  );
  controller.render();
  click('[data-action="wizard-next"]');
  click('[data-action="wizard-next"]');
}

const click = (selector: string) => root.querySelector<HTMLElement>(selector)!.click();
const summary = () => Array.from(root.querySelectorAll(".app-destination-card .app-summary-item")).map((item) => item.textContent);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function type(selector: string, value: string): void {
  const input = root.querySelector<HTMLInputElement>(selector)!;
  input.focus();
  input.value = value;
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("the destination step", () => {
  it("shows the saved choice of the tool and the step's label", async () => {
    await atDestination("pdf_compress", { destination_pdf_compress: "mode=new_folder;suffix=-c;new_folder_name=small" });
    expect(root.querySelector("[data-wizard-step]")?.getAttribute("data-wizard-step")).toBe("destination");
    expect(summary()).toEqual([
      'Save into a "small" folder next to each original.',
      'Get a unique name with "cvnl" and a timestamp if a file with that name already exists.',
    ]);
    expect(root.querySelector('[data-action="wizard-next"]')?.textContent).toBe("Make files smaller");
  });

  it("one folder without a default save folder: no folder yet and a disabled primary", async () => {
    await atDestination("pdf_split", {}, " ");
    expect(summary()[0]).toBe("No folder selected yet");
    const next = root.querySelector('[data-action="wizard-next"]')!;
    expect([next.getAttribute("aria-disabled"), next.getAttribute("data-tooltip")]).toEqual(["true", "Choose where files should be saved."]);
  });

  it("takes the default save folder for one folder", async () => {
    await atDestination("pdf_split");
    expect(summary()[0]).toBe("Save everything into /home/u/Desktop.");
  });

  it("keeps a typed suffix as typed, holds Done while it is blank, and saves only the tool's key", async () => {
    await atDestination("pdf_compress");
    click('[data-action="open-destination-overlay"]');
    expect(root.querySelector('[role="dialog"]')?.contains(document.activeElement)).toBe(true);
    type("#destination-suffix-pdf_compress", "");
    const done = () => root.querySelector('[data-action="close-destination-overlay"]')!;
    expect([done().getAttribute("aria-disabled"), done().getAttribute("data-tooltip")]).toEqual(["true", "Add a file suffix to continue."]);
    click('[data-action="close-destination-overlay"]');
    expect(root.querySelector('[role="dialog"]')).not.toBeNull();
    type("#destination-suffix-pdf_compress", "-small ");
    expect(root.querySelector<HTMLInputElement>("#destination-suffix-pdf_compress")!.value).toBe("-small ");
    expect(document.activeElement?.id).toBe("destination-suffix-pdf_compress");
    type("#destination-suffix-pdf_compress", "-small copy");
    click('[data-action="close-destination-overlay"]');
    await settle();
    expect(root.querySelector('[role="dialog"]')).toBeNull();
    expect(summary()[1]).toBe('Have a "-small copy" suffix in the file name.');
    const saves = fake.calls.filter((call) => call.name === "save_preferences").map((call) => call.args);
    expect(saves).toEqual([{ values: { destination_pdf_compress: "mode=in_place_suffix;suffix=-small copy" } }]);
  });

  it("chooses a folder with ; and = in the overlay; Cancel keeps the choice unsaved", async () => {
    await atDestination("video_convert", {}, "");
    click('[data-action="open-destination-overlay"]');
    expect(Array.from(root.querySelectorAll('[role="radio"]')).map((card) => card.querySelector(".app-mode-title")?.textContent)).toEqual([
      "Keep next to the original",
      "Save everything in one folder",
    ]);
    click('[data-mode="output_directory"]');
    expect(root.querySelector('[data-action="close-destination-overlay"]')?.getAttribute("data-tooltip")).toBe("Choose a folder to continue.");
    fake.answer("dialog.open", "/out;a=b");
    click('[data-action="choose-output-dir"]');
    await settle();
    expect(root.querySelector<HTMLInputElement>("#destination-outputDirectory-video_convert")!.value).toBe("/out;a=b");
    click('[data-action="cancel-destination-overlay"]');
    expect(summary()[0]).toBe("Save everything into /out;a=b.");
    expect(fake.names()).not.toContain("save_preferences");
  });
});
