// A long list of texts drawn in a window: the markup holds every row's text and the list's full
// height; only the rows on screen, a margin around them and the list's keyboard stop are in the
// document. The rows are one tab stop; the arrow keys, Page Up/Down, Home and End move through
// all of them, and each row tells its place in the whole list.
import { html, type Markup } from "./markup";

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
  // The row that takes the Tab stop.
  active: number;
  drawn: Map<number, HTMLLIElement>;
}

const views = new WeakMap<Element, ListView>();

function viewOf(list: HTMLElement): ListView {
  const source = list.dataset.windowedRows ?? "[]";
  let view = views.get(list);
  if (!view || view.source !== source) {
    list.replaceChildren();
    const texts = JSON.parse(source) as string[];
    view = { source, texts, active: Math.min(view?.active ?? 0, Math.max(texts.length - 1, 0)), drawn: new Map() };
    views.set(list, view);
  }
  return view;
}

// The height of one row in CSS pixels, or 0 while the list has no layout.
function rowHeight(list: HTMLElement, count: number): number {
  return count > 0 ? list.getBoundingClientRect().height / count : 0;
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
  row.tabIndex = index === view.active ? 0 : -1;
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
  const { first, last } = visibleRange(list.getBoundingClientRect().top, rowHeight(list, count), window.innerHeight, count);
  const wanted = (index: number) => (index >= first && index < last) || index === view.active;
  const focused = list.ownerDocument.activeElement;
  for (const [index, row] of view.drawn) {
    if (!wanted(index) && row !== focused) {
      row.remove();
      view.drawn.delete(index);
    }
  }
  // Rows already drawn never move (a moved node loses its focus); new ones go in index order.
  const indices: number[] = [];
  for (let index = first; index < last; index += 1) {
    indices.push(index);
  }
  if (count > 0 && !(view.active >= first && view.active < last)) {
    indices.splice(view.active < first ? 0 : indices.length, 0, view.active);
  }
  let cursor = list.firstElementChild;
  for (const index of indices) {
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

// Run after every render: the windowed lists in the root draw the rows now on screen.
export function drawWindowedLists(root: Element): void {
  for (const list of Array.from(root.querySelectorAll<HTMLElement>(listSelector))) {
    drawList(list);
  }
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
      for (const list of Array.from(root.querySelectorAll<HTMLElement>(listSelector))) {
        drawList(list);
      }
    });
  };
  // Scroll events do not bubble: taken on the way down, from whichever box scrolls.
  root.ownerDocument.addEventListener("scroll", redraw, { capture: true, passive: true });
  window.addEventListener("resize", redraw, { passive: true });
  root.addEventListener("keydown", (event) => handleWindowedListKey(event as KeyboardEvent));
  root.addEventListener("focusin", (event) => {
    const row = rowOf(event.target);
    if (row) {
      setActive(row.list, indexOf(row.row));
    }
  });
}

function rowOf(target: EventTarget | null): { list: HTMLElement; row: HTMLElement } | null {
  const row = target instanceof HTMLElement && target.matches("li[data-row-index]") ? target : null;
  const list = row?.parentElement;
  return row && list?.matches(listSelector) ? { list, row } : null;
}

function setActive(list: HTMLElement, index: number): void {
  const view = viewOf(list);
  if (index === view.active) {
    return;
  }
  view.drawn.get(view.active)?.setAttribute("tabindex", "-1");
  view.active = index;
  view.drawn.get(index)?.setAttribute("tabindex", "0");
}

// Answers true when it took the key.
export function handleWindowedListKey(event: KeyboardEvent): boolean {
  const found = rowOf(event.target);
  if (!found || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) {
    return false;
  }
  const { list, row } = found;
  const view = viewOf(list);
  const count = view.texts.length;
  const index = indexOf(row);
  const height = rowHeight(list, count);
  const page = height > 0 ? Math.max(1, Math.floor(window.innerHeight / height) - 1) : 10;
  const targets: Record<string, number> = {
    ArrowDown: index + 1,
    ArrowUp: index - 1,
    PageDown: index + page,
    PageUp: index - page,
    Home: 0,
    End: count - 1,
  };
  if (!Object.hasOwn(targets, event.key)) {
    return false;
  }
  event.preventDefault();
  const next = Math.min(count - 1, Math.max(0, targets[event.key]));
  setActive(list, next);
  drawList(list);
  const target = view.drawn.get(next);
  target?.focus({ preventScroll: true });
  target?.scrollIntoView?.({ block: "nearest" });
  return true;
}
