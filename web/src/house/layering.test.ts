// The page's imports only run down its floors, no files import each other in a circle, and only
// the tools' folders and the composition know a tool by name.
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
  if (file === "main.ts" || file === "start-frame.ts") return "main";
  if (file === "page-slots.ts" || file === "tool-frame.ts" || /^tools\/([^/]+\/)?index\.ts$|^tools\/[^/]+\/panel\.ts$/.test(file)) return "composition";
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
function importsOf(file: string, text = sources[file]): string[] {
  const specifiers = [...text.matchAll(/(?:^|\n)\s*(?:import|export)\s(?:[^;"]*?\sfrom\s*)?"([^"]+)"/g)].map(
    (match) => match[1],
  );
  return specifiers
    .filter((specifier) => specifier.startsWith("."))
    .map((specifier) => normalise(`${folderOf(file)}/${specifier}`))
    .filter((target) => !/\.s?css$/.test(target))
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

  it("keeps the wizard frame and every tool's panel out of what the first screen loads", () => {
    // What main.ts reaches through imports that load code (a type import loads none): the page's
    // first chunk. The rest comes in through import() when a tool is opened.
    const loading = (file: string) => importsOf(file, sources[file].replace(/(^|\n)\s*(?:import|export)\s+type\s[^;]*;/g, "$1"));
    const firstScreen = new Set<string>();
    const reach = (file: string): void => {
      if (!firstScreen.has(file) && pageFiles.has(file)) {
        firstScreen.add(file);
        loading(file).forEach(reach);
      }
    };
    reach("main.ts");
    const deferred = (file: string) => file === "tool-frame.ts" || file.startsWith("ui/wizard/") || /^tools\/[^/]+\/(panel|screen[^/]*|actions)\.ts$/.test(file);
    expect([...firstScreen].filter(deferred).sort()).toEqual([]);
    expect(files.filter(deferred).length).toBeGreaterThan(3 * pageTools.length);
    expect(firstScreen).toContain("ui/dashboard.ts");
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

// A file of the page's composition or of a tool's folder; every other file is generic.
const isToolFile = (file: string) => file.startsWith("tools/");
const isComposition = (file: string) => floorOf(file) === "composition" || file === "main.ts";

// The words a tool goes by in code: its id and its folder's name, in camel and Pascal case.
const camel = (name: string) => name.replace(/[-_]([a-z])/g, (_match, letter: string) => letter.toUpperCase());
const toolFolders = [...new Set(files.filter(isToolFile).map((file) => file.split("/")[1]).filter((part) => !part.endsWith(".ts")))];
// Each tool folder's entry module, by its folder's name.
const toolModules: Record<string, Record<string, unknown>> = Object.fromEntries(
  Object.entries(import.meta.glob<Record<string, unknown>>("../tools/*/index.ts", { eager: true })).map(([path, module]) => [
    path.split("/")[2],
    module,
  ]),
);
// The names a folder exports its tool under, less "Tool": the stem of the folder's own names.
const toolStems = Object.values(toolModules).flatMap((module) => Object.keys(module).map((name) => name.replace(/Tool$/, "")));
const toolWords = [...new Set([...[...catalogueToolIds, ...toolFolders].map(camel), ...toolStems])];

// The fields of one tool's own records; a field two tools share belongs to a shared part.
const ownFields = (() => {
  const counts = new Map<string, number>();
  for (const tool of pageTools) {
    for (const field of Object.keys(tool.fields?.() ?? {})) {
      counts.set(field, (counts.get(field) ?? 0) + 1);
    }
  }
  return [...counts].filter(([, count]) => count === 1).map(([field]) => field);
})();

// Words of a source without its comments and string literals.
function codeWords(text: string): Set<string> {
  const code = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/\/\/[^\n]*/g, "").replace(/(["'`])(?:\\.|(?!\1)[^\\\n])*\1/g, '""');
  return new Set(code.match(/[A-Za-z_$][\w$]*/g) ?? []);
}

// The folder floors: a file in one of these folders imports none of a higher one, whatever
// the floor of the file it names.
const folderFloors: Readonly<Record<string, Floor>> = { actions: "actions", ui: "ui", domain: "domain", api: "api" };

function climbingImports(imports: ReadonlyMap<string, readonly string[]>): string[] {
  return [...imports].flatMap(([file, targets]) => {
    const from = folderFloors[file.split("/")[0]];
    return targets
      .filter((target) => {
        if (isToolFile(target) && !isToolFile(file) && !isComposition(file)) return true;
        const to = folderFloors[target.split("/")[0]];
        return from !== undefined && to !== undefined && rank(to) > rank(from);
      })
      .map((target) => `${file} -> ${target}`);
  });
}

describe("the page's tools", () => {
  it("has exactly one definition for every tool of the catalogue", () => {
    const defined = pageTools.map((tool) => tool.id).sort();
    expect(defined).toEqual([...catalogueToolIds].sort());
  });

  it("keeps each tool in the folder named after its id", () => {
    const folders = Object.entries(toolModules).flatMap(([folder, module]) =>
      Object.values(module).map((tool) => [folder, (tool as { id: string }).id.replaceAll("_", "-")]),
    );
    expect(folders.length).toBe(pageTools.length);
    expect(folders.filter(([folder, named]) => folder !== named)).toEqual([]);
  });

  it("lets only the composition read the tool list", () => {
    const readers = files.filter((file) => graph.get(file)!.includes("tools/index.ts"));
    expect(readers).toEqual(["page-slots.ts"]);
  });

  it("names tool ids only in the tools' folders", () => {
    const literal = new RegExp(`["'\`](${catalogueToolIds.join("|")})["'\`]`);
    expect(files.filter((file) => !isToolFile(file) && literal.test(sources[file]))).toEqual([]);
  });

  it("names no tool and no field of one tool's records outside the tools' folders", () => {
    const named = (words: Set<string>) =>
      [...words].filter((word) => ownFields.includes(word) || toolWords.some((tool) => word.toLowerCase().includes(tool.toLowerCase())));
    expect(toolWords).toContain("tempCleaner");
    expect(ownFields).toContain("splitMode");
    expect(named(codeWords('const usesTempCleanerOptions = record.splitMode; // pdfSplit\nconst text = "videoEdit";'))).toEqual([
      "usesTempCleanerOptions",
      "splitMode",
    ]);
    // The backend module names the core's commands and records as the core does.
    const found = files.filter((file) => !isToolFile(file) && !file.startsWith("api/")).flatMap((file) => named(codeWords(sources[file])).map((word) => `${file}: ${word}`));
    expect(found).toEqual([]);
  });

  it("lets no generic file import a tool's folder, nor a folder import one above it", () => {
    const fixture = new Map([
      ["domain/wizard-hooks.ts", ["ui/widgets/markup.ts", "markup.ts"]],
      ["actions/pdf-actions.ts", ["tools/pdf-password/rules.ts", "actions/wizard-actions.ts"]],
      ["ui/tools/media-hooks.ts", ["tools/audio-edit/screen.ts"]],
      ["page-slots.ts", ["tools/index.ts", "tools/pdf-password/screen.ts"]],
      ["tools/pdf-split/actions.ts", ["actions/wizard-actions.ts", "tools/pdf-split/rules.ts"]],
    ]);
    expect(climbingImports(fixture)).toEqual([
      "domain/wizard-hooks.ts -> ui/widgets/markup.ts",
      "actions/pdf-actions.ts -> tools/pdf-password/rules.ts",
      "ui/tools/media-hooks.ts -> tools/audio-edit/screen.ts",
    ]);
    expect(climbingImports(graph)).toEqual([]);
  });
});
