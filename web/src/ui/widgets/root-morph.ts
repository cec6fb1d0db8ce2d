// Applying a render's markup to the root by morphing: only what differs changes, so the nodes
// that stay keep their focus, caret, selection and scroll.
import morphdom from "morphdom";
import { isTextField } from "./focus";

const controlSelector = "input, select, textarea";

function isControlInside(element: Element): boolean {
  return element.matches(controlSelector) || element.querySelector(controlSelector) !== null;
}

// The markup's value of a field (its attribute, or a text area's text): the value the state held
// when it was drawn.
function markupValue(field: HTMLInputElement | HTMLTextAreaElement): string | null {
  return field instanceof HTMLTextAreaElement ? field.defaultValue : field.getAttribute("value");
}

// Attributes in the markup's order, as a fresh render would have them: from the first name out of
// place on, the element's attributes are set again in order (the morph alone appends new ones
// last to first).
function orderAttributes(from: Element, to: Element): void {
  const names = from.getAttributeNames();
  const wanted = to.getAttributeNames();
  let first = 0;
  while (first < names.length && first < wanted.length && names[first] === wanted[first]) {
    first += 1;
  }
  if (first === names.length && first === wanted.length) {
    return;
  }
  for (const name of names.slice(first)) {
    from.removeAttribute(name);
  }
  for (const name of wanted.slice(first)) {
    from.setAttribute(name, to.getAttribute(name) ?? "");
  }
}

// What a node is matched by across renders.
export type NodeKey = (node: Node) => string | undefined;

const byId: NodeKey = (node) => (node instanceof Element && node.id !== "" ? node.id : undefined);

// Keys for a list whose items come and go (a filtered list): an element by its id or focus key,
// else by its first child's, so a row that stays is the same node and only the others change.
export const byFocusKey: NodeKey = (node) => {
  let element = node instanceof Element ? node : null;
  let prefix = "";
  for (let depth = 0; element && depth < 3; depth += 1) {
    const key = element.id !== "" ? element.id : element.getAttribute("data-focus-key");
    if (key) {
      return prefix + key;
    }
    element = element.firstElementChild;
    prefix += ">";
  }
  return undefined;
};

// `typedField` (the focused field, unless the render answers its own input) keeps what the user
// typed while its value in the markup stays the same: the state has not read it yet. A new value
// in the markup replaces it.
export function morphRoot(root: HTMLElement, markup: string, typedField: Element | null, keyOf: NodeKey = byId): void {
  const next = root.ownerDocument.createElement(root.tagName);
  next.innerHTML = markup;
  morphNodes(root, next, typedField, keyOf, true);
}

// One element brought to the markup of its new drawing; the nodes that stay keep their focus,
// so a click that is moving the focus into one of its fields still lands there. The markup's
// values win, as in a fresh render.
export function morphElement(element: Element, markup: string): void {
  const holder = element.ownerDocument.createElement("template");
  holder.innerHTML = markup;
  const next = holder.content.firstElementChild;
  if (!next || holder.content.childElementCount !== 1 || next.tagName !== element.tagName) {
    element.outerHTML = markup;
    return;
  }
  morphNodes(element, next, null, byId, false);
}

function morphNodes(target: Element, next: Element, typedField: Element | null, keyOf: NodeKey, childrenOnly: boolean): void {
  const active = typedField;
  let keptText: { field: HTMLTextAreaElement; markup: string } | null = null;
  morphdom(target, next, {
    childrenOnly,
    getNodeKey: keyOf,
    onBeforeElUpdated(from, to) {
      // A part drawn the same is left as it is, unless it holds a control: its live value or
      // check may differ from its markup, and the markup wins as in a fresh render.
      if (from.isEqualNode(to) && !isControlInside(from)) {
        return false;
      }
      if (from === active && isTextField(from) && isTextField(to) && from.value !== to.value && markupValue(from) === markupValue(to)) {
        if (from instanceof HTMLTextAreaElement) {
          keptText = { field: from, markup: to.defaultValue };
        }
        to.value = from.value;
      }
      orderAttributes(from, to);
      return true;
    },
    // A windowed list draws its own rows.
    onBeforeElChildrenUpdated(from) {
      return !from.hasAttribute("data-windowed-rows");
    },
    onElUpdated(element) {
      // A text area's text is its markup value; what was typed stays as its live value only.
      if (keptText && element === keptText.field) {
        keptText.field.defaultValue = keptText.markup;
        keptText = null;
      }
    },
  });
}
