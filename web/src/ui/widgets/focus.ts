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

// A field the user types text into.
export function isTextField(element: Element): element is HTMLInputElement | HTMLTextAreaElement {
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

// A selector that finds a control again after a render: its id, its focus key, else its action
// and tool. Null when the focus is not on such a control.
export function focusedControlSelector(root: Element): string | null {
  const active = document.activeElement;
  if (!(active instanceof HTMLElement) || !root.contains(active) || active === root) {
    return null;
  }
  const quoted = (value: string) => `"${value.replace(/["\\]/g, "\\$&")}"`;
  if (active.id !== "") {
    return `[id=${quoted(active.id)}]`;
  }
  const key = active.getAttribute("data-focus-key");
  if (key) {
    return `[data-focus-key=${quoted(key)}]`;
  }
  const action = active.getAttribute("data-action");
  if (action) {
    const tool = active.getAttribute("data-tool-id");
    return `[data-action=${quoted(action)}]${tool ? `[data-tool-id=${quoted(tool)}]` : ""}`;
  }
  return null;
}

export function isFocusLost(root: Element): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !root.contains(active) || active.matches(":disabled");
}

function focusHeading(heading: HTMLElement): void {
  if (!heading.hasAttribute("tabindex")) {
    heading.setAttribute("tabindex", "-1");
  }
  heading.focus();
}

// The line that reports what a removal did, or the heading of the list it came from (marked
// data-removal-report); false without one.
export function focusRemovalReport(root: Element): boolean {
  const report = root.querySelector<HTMLElement>("[data-removal-report]");
  if (!report) {
    return false;
  }
  focusHeading(report);
  return document.activeElement === report;
}

// After a row's remove button (marked data-removes) did its work: the report of the open
// overlay, else its title; without an overlay the page's report, else the step's heading.
// Never the next row's remove button, so a repeated Enter removes one row only.
export function focusAfterRemoval(root: Element, overlay: HTMLElement | null): void {
  if (overlay) {
    const title = overlay.querySelector<HTMLElement>(".app-overlay-header h2");
    if (!focusRemovalReport(overlay) && title) {
      focusHeading(title);
    }
    return;
  }
  if (focusRemovalReport(root)) {
    return;
  }
  // A list emptied takes its heading along: the step's heading, or its outline heading.
  const heading = root.querySelector<HTMLElement>("[data-wizard-tool-id] :is(.app-step-heading h2, .app-step-outline)");
  if (heading) {
    focusHeading(heading);
  } else {
    focusNextStep(root, true);
  }
}

// The shown panel's first heading (the dashboard's welcome, a settings tab's title), so a
// wizard that closed leaves the focus on the page it went back to.
export function focusPanelHeading(root: Element): boolean {
  const heading = root.querySelector<HTMLElement>("main h1, main h2, h1");
  if (!heading) {
    return false;
  }
  focusHeading(heading);
  return document.activeElement === heading;
}

const stepHeadingSelector = ".app-results-heading h2, .app-running-heading h2, .app-step-heading h2";

export function isOnStepHeading(): boolean {
  return document.activeElement?.matches(stepHeadingSelector) === true;
}

// Where the user goes on in the shown wizard: on a new step (or from its heading) its heading,
// which the running and result headings are read out by; else its primary button, which says
// why while it is unavailable. False without a wizard.
export function focusNextStep(root: Element, isNewStep: boolean): boolean {
  const wizard = root.querySelector<HTMLElement>("[data-wizard-tool-id]");
  if (!wizard) {
    return false;
  }
  const heading = wizard.querySelector<HTMLElement>(stepHeadingSelector);
  const primary = wizard.querySelector<HTMLElement>('[data-action="wizard-next"]:not(:disabled)');
  // A new step without a heading of its own starts on a control that works: its primary button
  // when it is available, else the step's first (the file pickers of an empty input step).
  const usable = (element: HTMLElement | null) => (element && element.getAttribute("aria-disabled") !== "true" ? element : null);
  const firstControl = wizard.querySelector<HTMLElement>('.app-wizard-body :is(button, input, select, textarea):not(:disabled):not([aria-disabled="true"]):not([tabindex="-1"])');
  const target = isNewStep ? (heading ?? usable(primary) ?? firstControl ?? primary) : (primary ?? heading);
  if (!target) {
    return false;
  }
  if (target === heading) {
    focusHeading(heading);
  } else {
    target.focus();
  }
  return true;
}

// Ctrl+A (Cmd+A) selects within the text field it is pressed in; anywhere else the page's
// labels and buttons are not a text to select, so the key does nothing.
export function refusePageSelectAll(event: KeyboardEvent): void {
  if (event.key.toLowerCase() !== "a" || !(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) {
    return;
  }
  const target = event.target;
  if (target instanceof Element && (isTextField(target) || (target instanceof HTMLElement && target.isContentEditable))) {
    return;
  }
  event.preventDefault();
}
