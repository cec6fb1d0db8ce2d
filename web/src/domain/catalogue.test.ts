import { describe, expect, it } from "vitest";
import {
  canFavoriteTool,
  findTool,
  iconForTool,
  toolDefinitions,
  toolMatchesSearch,
  toolNeedsHelpers,
  toolsForSection,
} from "./catalogue";
import { parseFavoriteToolIds, serializeFavoriteToolIds, toggleFavoriteTool } from "./favourites";
import { iconPaths } from "../ui/icons";
import { pageTools } from "../tools";
import { coreToolFacts } from "./catalogue-core";

const matching = (query: string) => toolDefinitions.filter((tool) => toolMatchesSearch(tool, query)).map((tool) => tool.id);

describe("catalogue", () => {
  it("lists the dashboard, the page's tools in order and Settings, each with an icon of the table, and falls back to the dashboard", () => {
    expect(toolDefinitions.map((tool) => tool.id)).toEqual(["dashboard", ...pageTools.map((tool) => tool.id), "settings"]);
    for (const tool of toolDefinitions) {
      expect(Object.keys(iconPaths)).toContain(iconForTool(tool.id));
    }
    expect(findTool("no_such_tool").id).toBe("dashboard");
    expect(iconForTool("unknown")).toBe("layout-dashboard");
    expect(toolsForSection("pdf").map((tool) => tool.id)).toEqual(["pdf_compress", "pdf_merge", "pdf_split", "pdf_password"]);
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
      expected: ["pdf_compress", "pdf_merge", "pdf_split", "pdf_password", "duplicate_file_finder"],
    },
    { name: "c m b through a subtitle", query: "cmb", expected: ["pdf_merge", "video_convert", "video_merge"] },
    {
      name: "capitals fold",
      query: "PDF",
      expected: ["pdf_compress", "pdf_merge", "pdf_split", "pdf_password", "video_edit", "duplicate_file_finder"],
    },
    { name: "spaces around are trimmed", query: "  split  ", expected: ["pdf_split"] },
    { name: "spaces only match all", query: "   ", expected: toolDefinitions.map((tool) => tool.id) },
    { name: "the dashboard's subtitle counts", query: "guided", expected: ["dashboard"] },
    { name: "no match", query: "xyz", expected: [] },
    { name: "letters need not be adjacent", query: "makepdf", expected: ["pdf_compress"] },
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
