// The page's Bulma is built from a chosen few of Bulma's parts: every Bulma class the markup
// names has its rules, and no Bulma custom property the sheet or the page's own styles read was
// left out with a part or a colour.
import { describe, expect, it } from "vitest";
import { compile } from "sass";

const sources = Object.values(
  import.meta.glob<string>(["../**/*.ts", "!../**/*.test.ts", "!../testing/**"], { query: "?raw", import: "default", eager: true }),
);

declare const process: { cwd(): string };

// Stylesheets are read from their files: the test run loads none. Tests run in web/; Node's own
// module is named at run time, as the page's sources carry no Node types.
const web = process.cwd();
const fs: { readFileSync(path: string, encoding: "utf8"): string } = await import(/* @vite-ignore */ ["node", "fs"].join(":"));
const wholeBulma = fs.readFileSync(`${web}/node_modules/bulma/css/bulma.css`, "utf8");
const pageStyles = Object.keys(import.meta.glob("../**/*.css")).map((path) => fs.readFileSync(`${web}/src/styles/${path}`, "utf8"));
const pageSheet = compile(`${web}/src/styles/bulma.scss`, { loadPaths: [`${web}/node_modules`] }).css;

// Each selector of a sheet's style rules (keyframe steps left out), as the sheet spells it.
function selectorsOf(css: string): string[] {
  const preludes = [...css.replace(/\/\*[^]*?\*\//g, "").matchAll(/([^{};]+)\{/g)].map((match) => match[1].trim());
  return preludes
    .filter((prelude) => !prelude.startsWith("@"))
    .flatMap((prelude) => prelude.split(/,(?![^()]*\))/).map((selector) => selector.trim()))
    .filter((selector) => !/^(from|to|[\d.]+%)$/.test(selector));
}

// The classes an element must carry for a selector to apply (those inside :not() need not be).
const requiredClasses = (selector: string) =>
  [...selector.replace(/:not\((?:[^()]|\([^()]*\))*\)/g, "").matchAll(/\.(-?[a-zA-Z_][\w-]*)/g)].map((match) => match[1]);
const wordsOf = (text: string) => text.split(/\s+/).filter((word) => /^[a-z][a-z0-9-]*$/.test(word));
const quotedIn = (text: string) => [...text.matchAll(/"([^"\n]*)"/g)].flatMap((match) => wordsOf(match[1]));

// The text of each class="…" attribute: its literal words and those of the quoted strings inside
// its interpolations.
function classAttributeWords(text: string): string[] {
  const words: string[] = [];
  for (const start of text.matchAll(/class="/g)) {
    let depth = 0;
    let literal = "";
    for (let index = start.index + start[0].length; index < text.length; index += 1) {
      const char = text[index];
      if (depth === 0 && char === '"') break;
      if (char === "$" && text[index + 1] === "{") {
        depth += 1;
        literal += " ";
        index += 1;
      } else if (depth > 0 && char === "}") {
        depth -= 1;
      } else if (depth > 0 && char === '"') {
        const end = text.indexOf('"', index + 1);
        words.push(...wordsOf(text.slice(index + 1, end)));
        index = end;
      } else if (depth === 0) {
        literal += char;
      }
    }
    words.push(...wordsOf(literal));
  }
  return words;
}

// Every class name the page's markup can carry, as far as its sources spell them out: class
// attributes, names that hold classes (frameClass: "…", wrapperClass = "…") and classList calls.
function markupClasses(): Set<string> {
  const words = sources.flatMap((text) => [
    ...classAttributeWords(text),
    ...[...text.matchAll(/\b(?:\w+Class|className|classes)\s*[:=]\s*([^;\n]*)/g)].flatMap((match) => quotedIn(match[1])),
    ...[...text.matchAll(/classList\.(?:add|remove|toggle)\(([^)]*)\)/g)].flatMap((match) => quotedIn(match[1])),
  ]);
  return new Set(words);
}

function unsetProperties(css: string): string[] {
  const defined = new Set([...css.matchAll(/(--bulma-[\w-]+)\s*:/g)].map((match) => match[1]));
  return [...new Set([...css.matchAll(/var\((--bulma-[\w-]+)/g)].map((match) => match[1]))].filter((name) => !defined.has(name));
}

describe("the page's Bulma", () => {
  it("has every rule of whole Bulma that can apply to the markup", () => {
    const named = markupClasses();
    // The scan finds the markup's classes at all: a few it must see.
    expect([...named]).toEqual(expect.arrayContaining(["button", "is-primary", "notification", "columns", "is-sr-only"]));
    const ours = new Set(selectorsOf(pageSheet));
    // A rule applies when the markup names each class it needs; the elements' own rules (the
    // base) apply always. The light theme is the root's set, so it needs no selector of its own.
    const applying = selectorsOf(wholeBulma).filter((selector) => requiredClasses(selector).every((name) => named.has(name)));
    const missing = [...new Set(applying)].filter((selector) => !ours.has(selector) && selector !== "[data-theme=light]");
    expect(missing).toEqual([]);
  });

  it("sets every Bulma custom property that it and the page's styles read", () => {
    const page = pageStyles.join("\n");
    // Whole Bulma reads a few it never sets, each with a fallback; those may stay unset.
    const unsetInWhole = new Set(unsetProperties(wholeBulma + page));
    expect(unsetProperties(pageSheet + page).filter((name) => !unsetInWhole.has(name))).toEqual([]);
  });

  it("keeps the licence banner of the Bulma it is built from", () => {
    const banner = wholeBulma.match(/\/\*![^]*?\*\//)?.[0];
    expect(banner).toContain("MIT License");
    expect(pageSheet.startsWith(banner ?? "")).toBe(true);
  });

  it("is a small part of the whole", () => {
    expect(pageSheet.length).toBeLessThan(wholeBulma.length / 3);
  });
});
