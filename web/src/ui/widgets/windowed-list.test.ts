import { afterEach, describe, expect, it, vi } from "vitest";
import { morphRoot } from "./root-morph";
import { drawWindowedLists, renderWindowedList, visibleRange } from "./windowed-list";

const rowPx = 21;
const names = (count: number) => Array.from({ length: count }, (_, index) => `doc-${String(index).padStart(4, "0")}.pdf`);

function markup(texts: readonly string[]): string {
  return `<div class="box">${renderWindowedList({ className: "files", id: "files-1", label: "Files in many", texts }).text}</div>`;
}

// A root holding the list, laid out as if `scrolledRows` rows were above the top of the screen.
function mount(texts: readonly string[], scrolledRows = 0): { root: HTMLElement; list: () => HTMLElement } {
  const root = document.createElement("div");
  root.innerHTML = markup(texts);
  document.body.append(root);
  const list = () => root.querySelector<HTMLElement>("#files-1")!;
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const laid = this.matches("[data-windowed-rows]");
    return { top: laid ? -scrolledRows * rowPx : 0, height: laid ? texts.length * rowPx : 0 } as DOMRect;
  });
  drawWindowedLists(root);
  return { root, list };
}

const drawn = (list: HTMLElement) => Array.from(list.children, (row) => Number(row.getAttribute("aria-posinset")) - 1);
const range = (first: number, last: number) => Array.from({ length: last - first }, (_, index) => first + index);

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("the rows a windowed list draws", () => {
  // jsdom's screen is 768 px high: 37 rows of 21 px, 20 more on each side.
  const cases = [
    { name: "no layout yet: the first rows", top: 0, height: 0, count: 2500, expected: { first: 0, last: 60 } },
    { name: "at the top of the screen", top: 0, height: rowPx, count: 2500, expected: { first: 0, last: 57 } },
    { name: "scrolled into the middle", top: -1000 * rowPx, height: rowPx, count: 2500, expected: { first: 980, last: 1057 } },
    { name: "scrolled to the end", top: -2480 * rowPx, height: rowPx, count: 2500, expected: { first: 2460, last: 2500 } },
    { name: "a short list, whole", top: 100, height: rowPx, count: 3, expected: { first: 0, last: 3 } },
    { name: "below the screen: none", top: 2000, height: rowPx, count: 2500, expected: { first: 0, last: 0 } },
    { name: "above the screen: none", top: -2600 * rowPx, height: rowPx, count: 2500, expected: { first: 0, last: 0 } },
  ];
  for (const item of cases) {
    it(item.name, () => {
      expect(visibleRange(item.top, item.height, 768, item.count)).toEqual(item.expected);
    });
  }

  it("draws the rows on screen in order, each telling its place, behind the Tab stop on the first", () => {
    const { list } = mount(names(2500), 1000);
    expect(drawn(list())).toEqual([0, ...range(980, 1057)]);
    const rows = Array.from(list().children) as HTMLElement[];
    expect(rows.map((row) => row.getAttribute("aria-setsize"))).toEqual(rows.map(() => "2500"));
    expect(rows.filter((row) => row.tabIndex === 0).map((row) => row.textContent)).toEqual(["doc-0000.pdf"]);
    expect(rows[1].textContent).toBe("doc-0980.pdf");
    expect(list().getAttribute("role")).toBe("list");
    expect(list().getAttribute("aria-label")).toBe("Files in many");
  });

  it("shows every name as its text, however it is spelled", () => {
    const texts = ['a "quoted" <b>&amp;</b>.pdf', "it's.pdf", "ünï cödé.pdf"];
    const { list } = mount(texts);
    expect(Array.from(list().children, (row) => row.textContent)).toEqual(texts);
  });
});

describe("moving through a windowed list by keyboard", () => {
  const cases = [
    { name: "ArrowDown to the next row", from: 0, keys: ["ArrowDown"], expected: 1 },
    { name: "ArrowUp on the first row stays", from: 0, keys: ["ArrowUp"], expected: 0 },
    { name: "End to the last of all rows", from: 0, keys: ["End"], expected: 2499 },
    { name: "Home back to the first", from: 0, keys: ["End", "Home"], expected: 0 },
    { name: "PageDown by a screen less one row", from: 0, keys: ["PageDown"], expected: 35 },
    { name: "PageUp from the end", from: 0, keys: ["End", "PageUp"], expected: 2464 },
    { name: "ArrowDown on the last row stays", from: 0, keys: ["End", "ArrowDown"], expected: 2499 },
  ];
  for (const item of cases) {
    it(item.name, () => {
      const { list } = mount(names(2500));
      (list().children[item.from] as HTMLElement).focus();
      for (const key of item.keys) {
        document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
      }
      const focused = document.activeElement as HTMLElement;
      expect(focused.parentElement).toBe(list());
      expect(focused.textContent).toBe(names(2500)[item.expected]);
      expect(Array.from(list().querySelectorAll('[tabindex="0"]'))).toEqual([focused]);
    });
  }

  it("keeps the focused row drawn when it scrolls off the screen", () => {
    const { root, list } = mount(names(2500));
    (list().children[3] as HTMLElement).focus();
    vi.spyOn(list(), "getBoundingClientRect").mockReturnValue({ top: -2000 * rowPx, height: 2500 * rowPx } as DOMRect);
    drawWindowedLists(root);
    expect(drawn(list())).toEqual([3, ...range(1980, 2057)]);
    expect(document.activeElement?.textContent).toBe("doc-0003.pdf");
  });
});

describe("a windowed list under the root's morph", () => {
  it("keeps its drawn rows and focus through a render of the same markup", () => {
    const { root, list } = mount(names(2500));
    const row = list().children[2] as HTMLElement;
    row.focus();
    morphRoot(root, markup(names(2500)), null);
    drawWindowedLists(root);
    expect(list().children[2]).toBe(row);
    expect(document.activeElement).toBe(row);
    expect(drawn(list())).toEqual(range(0, 57));
  });

  it("draws the new rows when the list's texts change", () => {
    const { root, list } = mount(names(3));
    morphRoot(root, markup(["other.pdf"]), null);
    drawWindowedLists(root);
    expect(Array.from(list().children, (row) => [row.textContent, row.getAttribute("aria-setsize")])).toEqual([["other.pdf", "1"]]);
  });
});
