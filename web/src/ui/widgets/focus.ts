// Keeping the focus across a full render: a text field by id with its selection, and a focused
// button, select or check box by id or data-focus-key.

export interface FocusRestoreTarget {
  id: string | null;
  // Set for a button, select or check box; absent for a text field.
  focusKey?: string | null;
  isControl?: boolean;
  selectionStart: number | null;
  selectionEnd: number | null;
}

const textInputTypes = new Set(["text", "search", "url", "tel", "email", "password", "number", ""]);

function isTextField(element: Element): element is HTMLInputElement | HTMLTextAreaElement {
  if (element instanceof HTMLTextAreaElement) {
    return true;
  }
  return element instanceof HTMLInputElement && textInputTypes.has(element.type);
}

function isKeptControl(element: Element): element is HTMLElement {
  return (
    element instanceof HTMLButtonElement ||
    element instanceof HTMLSelectElement ||
    (element instanceof HTMLInputElement && (element.type === "checkbox" || element.type === "radio"))
  );
}

function selectionOf(field: HTMLInputElement | HTMLTextAreaElement): [number | null, number | null] {
  try {
    return [field.selectionStart, field.selectionEnd];
  } catch {
    return [null, null];
  }
}

export function captureFocusedField(root: Element): FocusRestoreTarget | null {
  const active = document.activeElement;
  if (!active || !root.contains(active)) {
    return null;
  }
  if (isTextField(active)) {
    if (active.id === "") {
      return null;
    }
    const [selectionStart, selectionEnd] = selectionOf(active);
    return { id: active.id, selectionStart, selectionEnd };
  }
  if (isKeptControl(active)) {
    const focusKey = active.getAttribute("data-focus-key");
    if (active.id === "" && !focusKey) {
      return null;
    }
    return {
      id: active.id === "" ? null : active.id,
      focusKey,
      isControl: true,
      selectionStart: null,
      selectionEnd: null,
    };
  }
  return null;
}

function findTarget(root: Element, target: FocusRestoreTarget): HTMLElement | null {
  const candidates = Array.from(root.querySelectorAll<HTMLElement>("[id], [data-focus-key]"));
  if (target.id) {
    const byId = candidates.find((element) => element.id === target.id);
    if (byId) {
      return byId;
    }
  }
  if (target.focusKey) {
    return candidates.find((element) => element.getAttribute("data-focus-key") === target.focusKey) ?? null;
  }
  return null;
}

export function restoreFocusedField(root: Element, target: FocusRestoreTarget | null): void {
  if (!target) {
    return;
  }
  const element = findTarget(root, target);
  if (!element) {
    return;
  }
  if (!target.isControl) {
    if (!isTextField(element)) {
      return;
    }
    element.focus();
    if (target.selectionStart !== null && target.selectionEnd !== null) {
      try {
        element.setSelectionRange(target.selectionStart, target.selectionEnd);
      } catch {
        // number fields have no selection
      }
    }
    return;
  }
  if (isKeptControl(element)) {
    element.focus();
  }
}
