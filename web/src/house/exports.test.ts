// Every export of the page is used by the page: named by its code somewhere beyond its own
// declaration, not only by tests. A test seam (a function whose comment begins "Tests:") and the
// test kit's in-memory transport are there for the tests. The build's config is page code too: it
// writes the start-up frame.
import { describe, expect, it } from "vitest";

const testKitFiles = new Set(["api/fake-transport.ts"]);
const pageSources: Record<string, string> = Object.fromEntries(
  Object.entries(
    import.meta.glob<string>(["../**/*.ts", "../../vite.config.ts", "!../**/*.test.ts", "!../testing/**", "!../**/*.d.ts"], {
      query: "?raw",
      import: "default",
      eager: true,
    }),
  )
    .map(([path, text]) => [path.replace(/^\.\.\//, ""), text])
    .filter(([file]) => !testKitFiles.has(file)),
);

const declaration = /(?:^|\n)((?:\/\/[^\n]*\n)*)export\s+(?:declare\s+)?(?:async\s+)?(?:const|let|function\*?|class|interface|type|enum)\s+([A-Za-z_$][\w$]*)/g;

// Code without comments, so a name in a sentence does not count.
const codeOf = (text: string) => text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:])\/\/[^\n]*/g, "$1");

function unusedExports(sources: Readonly<Record<string, string>>): string[] {
  const code = Object.fromEntries(Object.entries(sources).map(([file, text]) => [file, codeOf(text)]));
  return Object.entries(sources).flatMap(([file, text]) =>
    [...text.matchAll(declaration)]
      .filter(([, comment]) => !/^\/\/ Tests:/m.test(comment))
      .map(([, , name]) => name)
      .filter((name) => {
        const word = new RegExp(`(?<![\\w$])${name.replace(/\$/g, "\\$")}(?![\\w$])`, "g");
        const uses = Object.entries(code).reduce((count, [other, body]) => count + (body.match(word)?.length ?? 0) - (other === file ? 1 : 0), 0);
        return uses === 0;
      })
      .map((name) => `${file}: ${name}`),
  );
}

describe("the page's exports", () => {
  it("finds an export named nowhere, or only in a comment, and lets a seam and a used one be", () => {
    const fixture = {
      "domain/a.ts": "export const used = 1;\nexport function alone(): void {}\n// Tests: a seam.\nexport function setSeam(): void {}\n",
      "domain/b.ts": 'import { used } from "./a";\n// alone is not used\nexport const selfUsed = used;\nexport type Kept = typeof selfUsed;\n',
    };
    expect(unusedExports(fixture)).toEqual(["domain/a.ts: alone", "domain/b.ts: Kept"]);
  });

  it("are each used by the page's own code", () => {
    expect(unusedExports(pageSources)).toEqual([]);
  });
});
