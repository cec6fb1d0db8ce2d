// The page's imports only run down its floors, and no files import each other in a circle.
import { describe, expect, it } from "vitest";
import { toolDefinitions } from "../domain/catalogue";
import { pageTools } from "../tools";

// Every source file's text, by its path from web/src.
const sources: Record<string, string> = Object.fromEntries(
  Object.entries(
    import.meta.glob<string>(["../**/*.ts", "!../**/*.test.ts", "!../testing/**"], {
      query: "?raw",
      import: "default",
      eager: true,
    }),
  ).map(([path, text]) => [path.replace(/^\.\.\//, ""), text]),
);

// A path without "." and ".." parts.
function normalise(path: string): string {
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "..") parts.pop();
    else if (part !== "." && part !== "") parts.push(part);
  }
  return parts.join("/");
}

function folderOf(file: string): string {
  return file.includes("/") ? file.slice(0, file.lastIndexOf("/")) : "";
}

// Floors, top first. A file may import its own floor and any lower one.
const floorNames = ["main", "composition", "actions", "controller", "ui", "domain", "api", "ground"] as const;
type Floor = (typeof floorNames)[number];

// Which floor a source file stands on, from its path; undefined when none fits.
function floorOf(file: string): Floor | undefined {
  if (file === "main.ts") return "main";
  if (file === "page-slots.ts" || /^tools\/([^/]+\/)?index\.ts$/.test(file)) return "composition";
  if (file.startsWith("actions/")) return "actions";
  // A tool's folder: its definition, actions, screen and rules on their floors.
  const inTool = /^tools\/[^/]+\/(actions|screen|rules)[^/]*\.ts$/.exec(file);
  if (inTool) return ({ actions: "actions", screen: "ui", rules: "domain" } as const)[inTool[1] as "actions" | "screen" | "rules"];
  if (file === "app-controller.ts") return "controller";
  if (file === "markup.ts" || file === "domain/format.ts" || file.endsWith(".d.ts")) return "ground";
  if (file.startsWith("ui/")) return "ui";
  if (file.startsWith("domain/")) return "domain";
  if (file.startsWith("api/")) return "api";
  return undefined;
}

function rank(floor: Floor): number {
  return floorNames.length - floorNames.indexOf(floor);
}

// The page files one file imports (relative paths from the source root).
function importsOf(file: string): string[] {
  const text = sources[file];
  const specifiers = [...text.matchAll(/(?:^|\n)\s*(?:import|export)\s(?:[^;"]*?\sfrom\s*)?"([^"]+)"/g)].map(
    (match) => match[1],
  );
  return specifiers
    .filter((specifier) => specifier.startsWith("."))
    .map((specifier) => normalise(`${folderOf(file)}/${specifier}`))
    .filter((target) => !target.endsWith(".css"))
    .map((target) => [`${target}.ts`, `${target}.d.ts`, `${target}/index.ts`, target].find((path) => pageFiles.has(path)) ?? `${target}.ts`);
}

const files = Object.keys(sources).sort();
const pageFiles = new Set(files);
const graph = new Map(files.map((file) => [file, importsOf(file)]));

// Strongly connected groups of more than one file (Tarjan), each sorted.
function circles(graph: ReadonlyMap<string, readonly string[]>): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const groups: string[][] = [];
  let counter = 0;
  const visit = (file: string): void => {
    index.set(file, counter);
    low.set(file, counter);
    counter += 1;
    stack.push(file);
    onStack.add(file);
    for (const target of graph.get(file) ?? []) {
      if (!graph.has(target)) continue;
      if (!index.has(target)) {
        visit(target);
        low.set(file, Math.min(low.get(file)!, low.get(target)!));
      } else if (onStack.has(target)) {
        low.set(file, Math.min(low.get(file)!, index.get(target)!));
      }
    }
    if (low.get(file) === index.get(file)) {
      const group: string[] = [];
      let member: string;
      do {
        member = stack.pop()!;
        onStack.delete(member);
        group.push(member);
      } while (member !== file);
      if (group.length > 1 || (graph.get(file) ?? []).includes(file)) groups.push(group.sort());
    }
  };
  for (const file of graph.keys()) {
    if (!index.has(file)) visit(file);
  }
  return groups;
}

describe("page layering", () => {
  it("reads every import of the page's files", () => {
    const missing = files.flatMap((file) =>
      graph.get(file)!.filter((target) => !graph.has(target) && !target.startsWith("testing/")).map((target) => `${file} -> ${target}`),
    );
    expect(missing).toEqual([]);
    expect(graph.get("main.ts")).toContain("app-controller.ts");
  });

  it("gives every file a floor", () => {
    expect(files.filter((file) => floorOf(file) === undefined)).toEqual([]);
  });

  it("lets imports run only down the floors", () => {
    const found = files.flatMap((file) => {
      const from = floorOf(file);
      if (from === undefined) return [];
      return graph
        .get(file)!
        .filter((target) => {
          const to = floorOf(target);
          return to !== undefined && rank(to) > rank(from);
        })
        .map((target) => `${file} -> ${target}`);
    });
    expect(found).toEqual([]);
  });

  it("has no circle of imports", () => {
    const fixture = new Map([
      ["a.ts", ["b.ts"]],
      ["b.ts", ["c.ts", "d.ts"]],
      ["c.ts", ["a.ts"]],
      ["d.ts", ["d.ts"]],
      ["e.ts", ["a.ts"]],
    ]);
    expect(circles(fixture)).toEqual([["d.ts"], ["a.ts", "b.ts", "c.ts"]]);
    expect(circles(graph)).toEqual([]);
  });
});

// Tool ids of the catalogue, without the dashboard and Settings panels.
const catalogueToolIds = toolDefinitions.map((tool) => tool.id).filter((id) => id !== "dashboard" && id !== "settings");

// Files outside web/src/tools/ and the catalogue that name a tool id: none.
const namingToolIds: string[] = [];

describe("the page's tools", () => {
  it("has exactly one definition for every tool of the catalogue", () => {
    const defined = pageTools.map((tool) => tool.id).sort();
    expect(defined).toEqual([...catalogueToolIds].sort());
  });

  it("lets only the composition read the tool list", () => {
    const readers = files.filter((file) => graph.get(file)!.includes("tools/index.ts"));
    expect(readers).toEqual(["page-slots.ts"]);
  });

  it("names tool ids only in the tools' folders and the catalogue", () => {
    const literal = new RegExp(`["'\`](${catalogueToolIds.join("|")})["'\`]`);
    const naming = files.filter(
      (file) => !file.startsWith("tools/") && file !== "domain/catalogue.ts" && literal.test(sources[file]),
    );
    expect(naming).toEqual(namingToolIds);
  });
});
