// Groups of buttons marked as radios behave as the platform's radios: one tab stop (the checked
// one, else the first), the arrow keys, Home and End move to a neighbour and choose it.

const radioSelector = '[role="radio"]';

function radiosOf(group: Element): HTMLElement[] {
  return Array.from(group.querySelectorAll<HTMLElement>(radioSelector)).filter(
    (radio) => radio.closest('[role="radiogroup"]') === group && radio.getAttribute("aria-disabled") !== "true" && !(radio as HTMLButtonElement).disabled,
  );
}

// Run after every render or patch: exactly one radio of each group is reachable by Tab.
export function applyRovingTabindex(root: Element): void {
  for (const group of Array.from(root.querySelectorAll('[role="radiogroup"]'))) {
    const radios = radiosOf(group);
    const stop = radios.find((radio) => radio.getAttribute("aria-checked") === "true") ?? radios[0];
    for (const radio of radios) {
      // Set only when it differs: every write is a change of the region's nodes.
      const tabIndex = radio === stop ? "0" : "-1";
      if (radio.getAttribute("tabindex") !== tabIndex) {
        radio.setAttribute("tabindex", tabIndex);
      }
    }
  }
}

const steps: Readonly<Record<string, "next" | "previous" | "first" | "last">> = {
  ArrowRight: "next",
  ArrowDown: "next",
  ArrowLeft: "previous",
  ArrowUp: "previous",
  Home: "first",
  End: "last",
};

// Answers true when it took the key.
export function handleRadioKey(event: KeyboardEvent): boolean {
  const step = Object.hasOwn(steps, event.key) ? steps[event.key] : undefined;
  const radio = event.target instanceof Element ? event.target.closest<HTMLElement>(radioSelector) : null;
  const group = radio?.closest('[role="radiogroup"]');
  if (!step || !radio || !group || event.altKey || event.ctrlKey || event.metaKey) {
    return false;
  }
  const radios = radiosOf(group);
  const index = radios.indexOf(radio);
  if (index < 0 || radios.length < 2) {
    return false;
  }
  const count = radios.length;
  const next = step === "first" ? 0 : step === "last" ? count - 1 : (index + (step === "next" ? 1 : -1) + count) % count;
  event.preventDefault();
  const target = radios[next];
  target.focus();
  if (target.getAttribute("aria-checked") !== "true") {
    target.click();
  }
  return true;
}
