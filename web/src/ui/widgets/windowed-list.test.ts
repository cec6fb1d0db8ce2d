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

  it("draws the rows on screen in order, each telling its place in the whole list", () => {
    const { list } = mount(names(2500), 1000);
    expect(drawn(list())).toEqual(range(980, 1057));
    const rows = Array.from(list().children) as HTMLElement[];
    expect(rows.map((row) => row.getAttribute("aria-setsize"))).toEqual(rows.map(() => "2500"));
    expect([rows[0].textContent, rows[0].title]).toEqual(["doc-0980.pdf", "doc-0980.pdf"]);
    expect([list().getAttribute("role"), list().getAttribute("aria-label")]).toEqual(["list", "Files in many"]);
    expect(rows.some((row) => row.hasAttribute("tabindex"))).toBe(false);
  });

  it("shows every name as its text, however it is spelled", () => {
    const texts = ['a "quoted" <b>&amp;</b>.pdf', "it's.pdf", "ünï cödé.pdf"];
    const { list } = mount(texts);
    expect(Array.from(list().children, (row) => row.textContent)).toEqual(texts);
  });
});

describe("a windowed list as the screen scrolls", () => {
  const cases = [
    { name: "a box around it scrolls down", from: 1450, to: 1500, scroller: (root: HTMLElement): EventTarget => root.querySelector(".box")!, expected: range(1480, 1557) },
    { name: "the page scrolls back to the top", from: 30, to: 0, scroller: (): EventTarget => document, expected: range(0, 57) },
    { name: "a jump far down", from: 0, to: 2000, scroller: (root: HTMLElement): EventTarget => root, expected: range(1980, 2057) },
  ];
  for (const item of cases) {
    it(item.name, async () => {
      const { root, list } = mount(names(2500), item.from);
      const before = new Map(Array.from(list().children, (row) => [row.getAttribute("aria-posinset"), row]));
      vi.spyOn(list(), "getBoundingClientRect").mockReturnValue({ top: -item.to * rowPx, height: 2500 * rowPx } as DOMRect);
      item.scroller(root).dispatchEvent(new Event("scroll"));
      await new Promise((resolve) => requestAnimationFrame(() => resolve(null)));
      expect(drawn(list())).toEqual(item.expected);
      // A row drawn before and after is the same node.
      for (const row of Array.from(list().children)) {
        const old = before.get(row.getAttribute("aria-posinset"));
        expect(old === undefined || old === row).toBe(true);
      }
    });
  }
});

describe("a windowed list under the root's morph", () => {
  it("keeps its drawn rows through a render of the same markup", () => {
    const { root, list } = mount(names(2500));
    const rows = Array.from(list().children);
    morphRoot(root, markup(names(2500)), null);
    drawWindowedLists(root);
    const after = Array.from(list().children);
    expect([after.length, after.every((row, index) => row === rows[index])]).toEqual([rows.length, true]);
    expect(drawn(list())).toEqual(range(0, 57));
  });

  it("draws the new rows when the list's texts change", () => {
    const { root, list } = mount(names(3));
    morphRoot(root, markup(["other.pdf"]), null);
    drawWindowedLists(root);
    expect(Array.from(list().children, (row) => [row.textContent, row.getAttribute("aria-setsize")])).toEqual([["other.pdf", "1"]]);
  });
});
