import { afterEach, describe, expect, it, vi } from "vitest";
import type { FakeTransport } from "../api/fake-transport";
import { createInitialAppState, type AppState } from "../domain/app-state";
import type { AppController } from "../app-controller";
import { pageSlots } from "../page-slots";
import { pageTools } from "../tools";
import { coreToolFacts } from "../domain/catalogue-core";
import { sidebarSectionOrder, toolMatchesSearch, toolsForSection } from "../domain/catalogue";
import { startedPage } from "../testing/started-page";
import { renderActivePanel } from "./panel";
import { renderSidebar } from "./sidebar";

function sidebarOf(state: AppState): HTMLElement {
  const nav = document.createElement("nav");
  nav.innerHTML = renderSidebar(state).text;
  return nav;
}

// What a user sees: section key to the titles shown (the dashboard item under "home").
function shown(nav: HTMLElement): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  if (nav.querySelector('.app-sidebar-home [data-tool-id="dashboard"]')) {
    out.home = ["Dashboard"];
  }
  for (const section of Array.from(nav.querySelectorAll<HTMLElement>(".app-sidebar-section"))) {
    out[section.dataset.section!] = Array.from(section.querySelectorAll(".app-sidebar-item-title")).map((item) => item.textContent!);
  }
  return out;
}

const state = (change: Partial<AppState> = {}): AppState => ({ ...createInitialAppState(), ...change });
const withFavorites = (text: string, change: Partial<AppState> = {}) =>
  state({ preferences: { default_file_ordering: "filename_asc", values: { favorite_tools: text } }, ...change });

describe("sidebar search", () => {
  it("with the capitals P D F shows what matches, the collapsed PDF section expanded", () => {
    const nav = sidebarOf(state({ sidebarSearchQuery: "PDF", collapsedSections: { pdf: true } }));
    // Each section that has a match, with the titles that match in the table's order.
    const matches = sidebarSectionOrder.flatMap((section) => {
      const titles = toolsForSection(section).filter((tool) => toolMatchesSearch(tool, "PDF")).map((tool) => tool.title);
      return titles.length > 0 ? [[section, titles] as const] : [];
    });
    expect(shown(nav)).toEqual(Object.fromEntries(matches));
    expect(shown(nav)).toMatchObject({
      system: expect.arrayContaining(["Duplicate File Finder"]),
      pdf: expect.arrayContaining(["Make PDFs Smaller", "Combine PDFs", "Split PDFs", "Lock Or Unlock PDFs"]),
      video: expect.arrayContaining(["Edit Video Files"]),
    });
    expect(nav.querySelector('[data-section="pdf"] button')?.getAttribute("aria-expanded")).toBe("true");
    expect(nav.querySelector(".app-sidebar-empty")).toBeNull();
  });

  it("with spaces only shows everything and keeps a collapsed section collapsed", () => {
    const nav = sidebarOf(state({ sidebarSearchQuery: "   ", collapsedSections: { pdf: true } }));
    const sections = shown(nav);
    expect(Object.keys(sections)).toEqual(["home", "system", "pdf", "audio", "video", "media", "app"]);
    expect(sections.pdf).toEqual([]);
    const header = nav.querySelector('[data-section="pdf"] button')!;
    expect(header.getAttribute("aria-expanded")).toBe("false");
    expect(nav.querySelector(`#${header.getAttribute("aria-controls")}`)?.hasAttribute("hidden")).toBe(true);
    expect(sections.system).toEqual(expect.arrayContaining(["Duplicate File Finder", "Temporary Files Cleaner", "Cleanup Disk"]));
    expect(sections.system).toEqual(pageTools.filter((tool) => tool.catalogue.section === "system").map((tool) => coreToolFacts(tool.id).title));
  });

  it("with x y z shows only the search box and the note", () => {
    const nav = sidebarOf(withFavorites("pdf_split", { sidebarSearchQuery: "xyz" }));
    expect(shown(nav)).toEqual({});
    expect(nav.querySelector(".app-sidebar-empty")?.textContent).toBe("No matches.");
    expect(nav.querySelector<HTMLInputElement>("#tool-search")?.value).toBe("xyz");
  });

  it("keeps the query as typed in the box, escaped", () => {
    const nav = sidebarOf(state({ sidebarSearchQuery: `a"<b>&` }));
    const input = nav.querySelector<HTMLInputElement>("#tool-search")!;
    expect(input.value).toBe(`a"<b>&`);
    expect(input.placeholder).toBe("Find a tool");
    expect(nav.querySelector(`label[for="tool-search"]`)?.textContent).toBe("Search tools");
  });
});

describe("sidebar items", () => {
  it("lists favourites first in stored order and marks both copies active and running", () => {
    const nav = sidebarOf(withFavorites("video_convert,settings", { activeToolId: "video_convert", activeJobToolId: "video_convert" }));
    expect(shown(nav).favorites).toEqual(["Convert Video Files", "Settings"]);
    const copies = Array.from(nav.querySelectorAll<HTMLElement>('[data-sidebar-tool-id="video_convert"]'));
    expect(copies).toHaveLength(2);
    for (const copy of copies) {
      expect(copy.dataset).toMatchObject({ toolId: "video_convert", active: "true", running: "true" });
      expect(copy.getAttribute("aria-current")).toBe("page");
    }
    expect(nav.querySelectorAll('[data-running="true"]')).toHaveLength(2);
  });

  it("marks the dashboard active for an id outside the catalogue", () => {
    const nav = sidebarOf(state({ activeToolId: "nonsense" }));
    expect(nav.querySelector('[data-active="true"]')?.getAttribute("data-tool-id")).toBe("dashboard");
  });
});

describe("tool panel intro", () => {
  const panel = (s: AppState) => {
    const root = document.createElement("div");
    root.innerHTML = renderActivePanel(s).text;
    return root;
  };

  it("has a favourite toggle for tools and Settings, none on the dashboard", () => {
    expect(panel(state()).querySelector('[data-action="toggle-tool-favorite"]')).toBeNull();
    const settings = panel(withFavorites("settings", { activeToolId: "settings" }));
    expect(settings.querySelector("h1")?.textContent).toBe("Settings");
    expect(settings.querySelector(".subtitle")?.textContent).toBe("Choose a category to adjust app preferences.");
    const toggle = settings.querySelector('[data-action="toggle-tool-favorite"]')!;
    expect(toggle.getAttribute("aria-pressed")).toBe("true");
    expect(toggle.getAttribute("aria-label")).toBe("Remove from favorites");
    expect(toggle.getAttribute("data-tooltip")).toBe("Remove from favorites");
    const split = panel(state({ activeToolId: "pdf_split" })).querySelector('[data-action="toggle-tool-favorite"]')!;
    expect(split.getAttribute("aria-label")).toBe("Add to favorites");
    expect(split.getAttribute("aria-pressed")).toBe("false");
  });
});

describe("sidebar actions", () => {
  let fake: FakeTransport;
  let root: HTMLElement;

  async function started(preferences: Record<string, string> = {}): Promise<AppController> {
    const page = await startedPage({ slots: pageSlots, preferences, appInfo: { default_save_folder: "/d" } });
    fake = page.fake;
    root = page.root;
    const controller = page.controller;
    return controller;
  }

  afterEach(() => {
    document.body.innerHTML = "";
    vi.restoreAllMocks();
  });

  const click = (selector: string) => root.querySelector<HTMLElement>(selector)!.click();

  it("types into the search box with focus and caret kept across the renders", async () => {
    await started();
    const box = () => root.querySelector<HTMLInputElement>("#tool-search")!;
    for (const typed of ["P", "PD", "PDF"]) {
      box().focus();
      box().value = typed;
      box().setSelectionRange(typed.length, typed.length);
      box().dispatchEvent(new Event("input", { bubbles: true }));
      expect(document.activeElement).toBe(box());
      expect(box().selectionStart).toBe(typed.length);
    }
    expect(root.querySelector('[data-section="audio"]')).toBeNull();
    const pdfMatches = toolsForSection("pdf").filter((tool) => toolMatchesSearch(tool, "PDF"));
    expect(pdfMatches.length).toBeGreaterThan(1);
    expect(root.querySelectorAll('[data-section="pdf"] .app-sidebar-item')).toHaveLength(pdfMatches.length);
  });

  it.each([
    { query: "split", opens: "pdf_split" },
    { query: "video", opens: "video_convert" },
    { query: "   ", opens: "dashboard" },
    { query: "xyz", opens: "dashboard" },
  ])("Enter in the search for '$query' opens $opens", async ({ query, opens }) => {
    const controller = await started();
    const box = root.querySelector<HTMLInputElement>("#tool-search")!;
    box.focus();
    box.value = query;
    box.dispatchEvent(new Event("input", { bubbles: true }));
    const enter = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    root.querySelector<HTMLInputElement>("#tool-search")!.dispatchEvent(enter);
    expect(controller.state.activeToolId).toBe(opens);
    expect(enter.defaultPrevented).toBe(opens !== "dashboard");
  });

  it("collapses and expands a section", async () => {
    const controller = await started();
    click('[data-action="toggle-section"][data-section="pdf"]');
    expect(controller.state.collapsedSections.pdf).toBe(true);
    expect(root.querySelectorAll('[data-section="pdf"] .app-sidebar-item')).toHaveLength(0);
    click('[data-action="toggle-section"][data-section="pdf"]');
    expect(root.querySelectorAll('[data-section="pdf"] .app-sidebar-item')).toHaveLength(toolsForSection("pdf").length);
  });

  it("opens a tool from its item", async () => {
    const controller = await started();
    click('[data-sidebar-tool-id="cleanup_disk"]');
    expect(controller.state.activeToolId).toBe("cleanup_disk");
    expect(root.querySelector("h1")?.textContent).toBe("Cleanup Disk");
  });

  it("favourites in memory at once and saves only favorite_tools, without navigating", async () => {
    const controller = await started({ theme: "dark", favorite_tools: " pdf_split ,dashboard" });
    controller.openTool("cleanup_disk");
    fake.hold("save_preferences");
    click('[data-action="toggle-tool-favorite"]');
    // Shown before the save answers.
    expect(root.querySelectorAll('[data-sidebar-tool-id="cleanup_disk"]')).toHaveLength(2);
    expect(root.querySelector('[data-action="toggle-tool-favorite"]')?.getAttribute("aria-pressed")).toBe("true");
    const [save] = fake.takeHeld("save_preferences");
    expect(save.args).toEqual({ values: { favorite_tools: "pdf_split,cleanup_disk" } });
    expect(controller.state.activeToolId).toBe("cleanup_disk");
    expect(controller.state.preferences?.values).toEqual({ theme: "dark", favorite_tools: "pdf_split,cleanup_disk" });
    save.reject("disk full");
    await new Promise((resolve) => setTimeout(resolve, 0));
    // A failed save is not shown and not rolled back.
    expect(controller.state.preferences?.values.favorite_tools).toBe("pdf_split,cleanup_disk");
    expect(root.querySelector('[role="alert"]')).toBeNull();
  });

  it("favourites before any preferences are loaded, from the default ordering", async () => {
    const controller = await started();
    controller.update((s) => ({ ...s, preferences: undefined, activeToolId: "settings" }));
    controller.render();
    click('[data-action="toggle-tool-favorite"]');
    expect(controller.state.preferences).toEqual({ default_file_ordering: "filename_asc", values: { favorite_tools: "settings" } });
  });
});
