// A long list of texts drawn in a window: the markup holds every row's text and the list's full
// height; only the rows on screen and a margin around them are in the document, drawn again as
// any box around the list scrolls (by wheel, bar or keys). Each row tells its place in the whole.
import { html, type Markup } from "../../markup";

const listSelector = "[data-windowed-rows]";
// Rows drawn beyond each edge of the screen, so a scroll rarely shows an undrawn row.
const marginRows = 20;
// Rows drawn while the list has no layout (not yet shown).
const unlaidRows = 60;

export interface WindowedListOptions {
  className: string;
  id: string;
  label: string;
  texts: readonly string[];
}

export function renderWindowedList(options: WindowedListOptions): Markup {
  const { className, id, label, texts } = options;
  return html`<ul class="${className} app-windowed-list" id="${id}" role="list" aria-label="${label}" data-windowed-rows="${JSON.stringify(texts)}" style="--app-windowed-rows: ${texts.length}"></ul>`;
}

interface ListView {
  source: string;
  texts: string[];
  drawn: Map<number, HTMLLIElement>;
}

const views = new WeakMap<Element, ListView>();

function viewOf(list: HTMLElement): ListView {
  const source = list.dataset.windowedRows ?? "[]";
  let view = views.get(list);
  if (!view || view.source !== source) {
    list.replaceChildren();
    view = { source, texts: JSON.parse(source) as string[], drawn: new Map() };
    views.set(list, view);
  }
  return view;
}

// The rows [first, last) on the screen, with the margin.
export function visibleRange(listTop: number, rowHeightPx: number, viewportHeight: number, count: number): { first: number; last: number } {
  if (rowHeightPx <= 0) {
    return { first: 0, last: Math.min(count, unlaidRows) };
  }
  const first = Math.max(0, Math.floor(-listTop / rowHeightPx) - marginRows);
  const last = Math.min(count, Math.ceil((viewportHeight - listTop) / rowHeightPx) + marginRows);
  return first < last ? { first, last } : { first: 0, last: 0 };
}

function makeRow(view: ListView, index: number): HTMLLIElement {
  const row = document.createElement("li");
  row.dataset.rowIndex = String(index);
  row.setAttribute("aria-posinset", String(index + 1));
  row.setAttribute("aria-setsize", String(view.texts.length));
  row.style.setProperty("--app-windowed-row", String(index));
  row.textContent = view.texts[index];
  // The row shows one line; a long name is whole on hover.
  row.title = view.texts[index];
  return row;
}

const indexOf = (row: Element) => Number((row as HTMLElement).dataset.rowIndex);

function drawList(list: HTMLElement): void {
  const view = viewOf(list);
  const count = view.texts.length;
  const box = list.getBoundingClientRect();
  const { first, last } = visibleRange(box.top, count > 0 ? box.height / count : 0, window.innerHeight, count);
  for (const [index, row] of view.drawn) {
    if (index < first || index >= last) {
      row.remove();
      view.drawn.delete(index);
    }
  }
  // Rows already drawn stay where they are (a selection in them is kept); new ones go in order.
  let cursor = list.firstElementChild;
  for (let index = first; index < last; index += 1) {
    while (cursor && indexOf(cursor) < index) {
      cursor = cursor.nextElementSibling;
    }
    if (!view.drawn.has(index)) {
      const row = makeRow(view, index);
      list.insertBefore(row, cursor);
      view.drawn.set(index, row);
    }
  }
}

function drawListsIn(root: Element): void {
  for (const list of Array.from(root.querySelectorAll<HTMLElement>(listSelector))) {
    drawList(list);
  }
}

// Run after every render: the windowed lists in the root draw the rows now on screen.
export function drawWindowedLists(root: Element): void {
  drawListsIn(root);
  bindWindowedLists(root);
}

const boundRoots = new WeakSet<Element>();

function bindWindowedLists(root: Element): void {
  if (boundRoots.has(root)) {
    return;
  }
  boundRoots.add(root);
  let isFramePending = false;
  const redraw = () => {
    if (isFramePending) {
      return;
    }
    isFramePending = true;
    requestAnimationFrame(() => {
      isFramePending = false;
      drawListsIn(root);
    });
  };
  // Scroll events do not bubble: taken on the way down, from whichever box scrolls.
  root.ownerDocument.addEventListener("scroll", redraw, { capture: true, passive: true });
  window.addEventListener("resize", redraw, { passive: true });
}
