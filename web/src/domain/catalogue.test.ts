import { describe, expect, it } from "vitest";
import {
  canFavoriteTool,
  findTool,
  iconForTool,
  toolDefinitions,
  toolMatchesSearch,
  toolNeedsHelpers,
  toolsForSection,
  sidebarSectionOrder,
  type CatalogueEntry,
} from "./catalogue";
import { parseFavoriteToolIds, serializeFavoriteToolIds, toggleFavoriteTool } from "./favourites";
import { iconPaths } from "../ui/icons";
import { pageTools } from "../tools";
import { coreToolFacts } from "./catalogue-core";

// A catalogue of its own, with titles and subtitles as the page's tools have them, so that a tool
// added to the page changes no case.
const entry = (id: string, title: string, subtitle: string): CatalogueEntry => ({ id, title, subtitle, section: "pdf" });
const searched: readonly CatalogueEntry[] = [
  entry("dashboard", "Dashboard", "Start a guided file workflow."),
  entry("compress", "Make PDFs Smaller", "Shrink PDFs for sharing or storage."),
  entry("merge", "Combine PDFs", "Join PDFs and images into one file."),
  entry("split", "Split PDFs", "Save pages as smaller files."),
  entry("lock", "Lock Or Unlock PDFs", "Protect files or remove known passwords."),
  entry("convert", "Convert Video Files", "Create smaller or compatible videos."),
  entry("join", "Combine Videos", "Join clips in order."),
  entry("edit", "Edit Video Files", "Apply repeated video edits safely."),
  entry("duplicates", "Duplicate File Finder", "Find and clean up duplicate files across folders."),
];
const matching = (query: string) => searched.filter((tool) => toolMatchesSearch(tool, query)).map((tool) => tool.id);

describe("catalogue", () => {
  it("lists the dashboard, the page's tools in order and Settings, each with an icon of the table, and falls back to the dashboard", () => {
    expect(toolDefinitions.map((tool) => tool.id)).toEqual(["dashboard", ...pageTools.map((tool) => tool.id), "settings"]);
    for (const tool of toolDefinitions) {
      expect(Object.keys(iconPaths)).toContain(iconForTool(tool.id));
    }
    expect(findTool("no_such_tool").id).toBe("dashboard");
    expect(iconForTool("unknown")).toBe("layout-dashboard");
    // Each section: the table's tools of that section in the table's order.
    for (const section of sidebarSectionOrder) {
      const inTable = pageTools.filter((tool) => tool.catalogue.section === section).map((tool) => tool.id);
      expect(toolsForSection(section).map((tool) => tool.id).filter((id) => id !== "settings")).toEqual(inTable);
    }
    expect(toolsForSection("pdf").length).toBeGreaterThan(1);
  });

  it("tells which tools wait for the helpers: all but those the core runs without them", () => {
    const free = toolDefinitions.filter((tool) => !toolNeedsHelpers(tool.id)).map((tool) => tool.id);
    expect(free).toEqual(expect.arrayContaining(["duplicate_file_finder", "temp_files_cleaner", "cleanup_disk"]));
    expect(free).toEqual(pageTools.filter((tool) => !coreToolFacts(tool.id).needsHelpers).map((tool) => tool.id));
    expect([toolNeedsHelpers("pdf_compress"), toolNeedsHelpers("no_such_tool")]).toEqual([true, true]);
  });
});

describe("search", () => {
  const cases = [
    {
      name: "p d f s: the PDF tools and a subtitle",
      query: "pdfs",
      expected: ["compress", "merge", "split", "lock", "duplicates"],
    },
    { name: "c m b through a subtitle", query: "cmb", expected: ["merge", "convert", "join"] },
    {
      name: "capitals fold",
      query: "PDF",
      expected: ["compress", "merge", "split", "lock", "edit", "duplicates"],
    },
    { name: "spaces around are trimmed", query: "  split  ", expected: ["split"] },
    { name: "spaces only match all", query: "   ", expected: searched.map((tool) => tool.id) },
    { name: "the dashboard's subtitle counts", query: "guided", expected: ["dashboard"] },
    { name: "no match", query: "xyz", expected: [] },
    { name: "letters need not be adjacent", query: "makepdf", expected: ["compress"] },
    { name: "accents are not folded", query: "é", expected: [] },
    { name: "only A to Z fold", query: "Ö", expected: [] },
  ];
  for (const item of cases) {
    it(item.name, () => {
      expect(matching(item.query)).toEqual(item.expected);
    });
  }
});

describe("favourites", () => {
  it("cleans a dirty stored value when reading", () => {
    expect(parseFavoriteToolIds(" pdf_split , ,pdf_split,dashboard, nonsense ")).toEqual(["pdf_split"]);
    expect(parseFavoriteToolIds(undefined)).toEqual([]);
    expect(parseFavoriteToolIds("")).toEqual([]);
  });

  it("appends in the order of adding and removes keeping the others' order", () => {
    let ids = toggleFavoriteTool("cleanup_disk", []);
    ids = toggleFavoriteTool("pdf_split", ids);
    ids = toggleFavoriteTool("settings", ids);
    expect(serializeFavoriteToolIds(ids)).toBe("cleanup_disk,pdf_split,settings");
    expect(toggleFavoriteTool("cleanup_disk", ids)).toEqual(["pdf_split", "settings"]);
  });

  it("lets every catalogue id but the dashboard be a favourite", () => {
    expect(toggleFavoriteTool("dashboard", ["pdf_split"])).toEqual(["pdf_split"]);
    expect(toggleFavoriteTool("nonsense", [])).toEqual([]);
    expect(canFavoriteTool("settings")).toBe(true);
    expect(toolDefinitions.filter((tool) => canFavoriteTool(tool.id))).toHaveLength(toolDefinitions.length - 1);
  });
});
