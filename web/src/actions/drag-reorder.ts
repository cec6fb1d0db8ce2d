// Drag to reorder, shared by the lists that take it: a drag from a row's handle with the primary
// button marks the row under the pointer, a release over another row drops there, a cancelled
// pointer drops nothing.
export interface ReorderRows {
  // The attribute holding a row's index, as in "data-merge-row".
  readonly indexAttribute: string;
  // The class of the rows that take the drop mark.
  readonly rowClass: string;
}

export function dragToReorder(event: Event, root: HTMLElement, rows: ReorderRows, from: number, drop: (to: number) => void): void {
  const pointer = event as PointerEvent;
  if (pointer.button !== 0) {
    return;
  }
  pointer.preventDefault();
  const indexOf = (row: HTMLElement) => Number(row.getAttribute(rows.indexAttribute));
  const rowAt = (x: number, y: number): HTMLElement | null => {
    const row = document.elementFromPoint(x, y)?.closest<HTMLElement>(`[${rows.indexAttribute}]`) ?? null;
    return row && root.contains(row) ? row : null;
  };
  const unmark = () => root.querySelectorAll(`.${rows.rowClass}.is-drop-target`).forEach((row) => row.classList.remove("is-drop-target"));
  const onMove = (moved: PointerEvent) => {
    unmark();
    const row = rowAt(moved.clientX, moved.clientY);
    if (row && indexOf(row) !== from) {
      row.classList.add("is-drop-target");
    }
  };
  const finish = () => {
    window.removeEventListener("pointermove", onMove);
    window.removeEventListener("pointerup", onUp);
    window.removeEventListener("pointercancel", finish);
    unmark();
  };
  const onUp = (released: PointerEvent) => {
    const row = rowAt(released.clientX, released.clientY);
    finish();
    const to = row ? indexOf(row) : from;
    if (to !== from) {
      drop(to);
    }
  };
  window.addEventListener("pointermove", onMove);
  window.addEventListener("pointerup", onUp);
  window.addEventListener("pointercancel", finish);
}
