import { afterEach, describe, expect, it } from "vitest";
import { captureFocusedField, refusePageSelectAll, restoreFocusedField } from "./focus";
import { escapeHtml, html } from "../../markup";
import { focusOpenOverlay, handleOverlayKey, renderOverlayControls, renderOverlayShell } from "./overlay";
import { renderBulmaField, renderBulmaSelect } from "./select";
import { bindTooltips, computeTooltipPosition, hideTooltip, renderInfoHint, tooltipAttributes } from "./tooltip";

const tricky = 'a&amp;b<"\'>';

function mount(markup: string): HTMLElement {
  const root = document.createElement("div");
  root.innerHTML = markup;
  document.body.append(root);
  return root;
}

afterEach(() => {
  hideTooltip();
  document.body.innerHTML = "";
});

describe("escaping", () => {
  const cases = [
    { name: "one ampersand", input: "a & b", expected: "a &amp; b" },
    { name: "an entity stays visible text", input: "&amp;", expected: "&amp;amp;" },
    { name: "every special character", input: `<a href="x">'</a>`, expected: "&lt;a href=&quot;x&quot;&gt;&#39;&lt;/a&gt;" },
    { name: "plain text", input: "report.pdf", expected: "report.pdf" },
  ];
  for (const item of cases) {
    it(item.name, () => {
      expect(escapeHtml(item.input)).toBe(item.expected);
    });
  }

  it("escapes template values once and lets markup through", () => {
    const inner = html`<b>${tricky}</b>`;
    expect(html`<p>${inner}${[html`<i>1</i>`, html`<i>2</i>`]}${null}${false}</p>`.text).toBe(
      "<p><b>a&amp;amp;b&lt;&quot;&#39;&gt;</b><i>1</i><i>2</i></p>",
    );
  });
});

describe("a raw text round trip", () => {
  it("comes back unchanged from a select, a tooltip and a field", () => {
    const root = mount(
      renderBulmaField(
        tricky,
        "pick",
        renderBulmaSelect({ id: "pick", options: [{ value: tricky, label: tricky, selected: true }], action: "choose", toolId: "pdf_split" }),
      ).text +
        html`<input id="name" value="${tricky}">`.text +
        html`<button type="button"${tooltipAttributes(tricky, "bottom")}>x</button>`.text,
    );
    const select = root.querySelector<HTMLSelectElement>("#pick")!;
    expect(select.value).toBe(tricky);
    expect(select.options[0].textContent).toBe(tricky);
    expect(select.dataset.action).toBe("choose");
    expect(select.dataset.toolId).toBe("pdf_split");
    expect(root.querySelector("label")?.textContent).toBe(tricky);
    expect(root.querySelector("label")?.getAttribute("for")).toBe("pick");
    expect(root.querySelector<HTMLInputElement>("#name")!.value).toBe(tricky);
    const button = root.querySelector("button")!;
    expect(button.getAttribute("data-tooltip")).toBe(tricky);
    expect(button.getAttribute("data-tooltip-placement")).toBe("bottom");
  });

  it("gives no tooltip attributes for an empty text and top by default", () => {
    expect(tooltipAttributes("").text).toBe("");
    expect(tooltipAttributes("Why").text).toBe(' data-tooltip="Why" data-tooltip-placement="top"');
    const hint = mount(renderInfoHint("<b>help</b>", "About presets").text).querySelector("button")!;
    expect(hint.getAttribute("aria-label")).toBe("About presets");
    expect(hint.getAttribute("data-tooltip")).toBe("<b>help</b>");
  });

  it("marks a select wrapper full width unless told, and disabled when asked", () => {
    const narrow = mount(renderBulmaSelect({ id: "s", options: [], fullWidth: false, disabled: true }).text);
    expect(narrow.firstElementChild?.className).toBe("select");
    expect(narrow.querySelector("select")?.disabled).toBe(true);
    expect(mount(renderBulmaSelect({ id: "t", options: [] }).text).firstElementChild?.className).toBe("select is-fullwidth");
  });
});

describe("tooltip placement", () => {
  const bubble = { width: 200, height: 40 };
  const cases = [
    {
      name: "centred above a trigger with room",
      trigger: { left: 500, top: 300, width: 100, height: 30 },
      wanted: "top" as const,
      expected: { left: 450, top: 244, placement: "top", arrowLeft: 100 },
    },
    {
      name: "a trigger 5 px below the top edge goes below",
      trigger: { left: 500, top: 5, width: 100, height: 30 },
      wanted: "top" as const,
      expected: { left: 450, top: 51, placement: "bottom", arrowLeft: 100 },
    },
    {
      name: "at the right edge it ends 12 px from it and still points at the centre",
      trigger: { left: 980, top: 300, width: 40, height: 20 },
      wanted: "top" as const,
      expected: { left: 812, top: 244, placement: "top", arrowLeft: 188 },
    },
    {
      name: "at the left edge it starts 12 px in",
      trigger: { left: 0, top: 300, width: 20, height: 20 },
      wanted: "bottom" as const,
      expected: { left: 12, top: 336, placement: "bottom", arrowLeft: -2 },
    },
    {
      name: "half pixels are rounded",
      trigger: { left: 500.4, top: 300.6, width: 101, height: 30 },
      wanted: "top" as const,
      expected: { left: 451, top: 245, placement: "top", arrowLeft: 100 },
    },
  ];
  for (const item of cases) {
    it(item.name, () => {
      expect(computeTooltipPosition(item.trigger, bubble, 1024, item.wanted)).toEqual(item.expected);
    });
  }

  it("keeps the lower limit when the bubble is wider than the window allows", () => {
    expect(computeTooltipPosition({ left: 50, top: 300, width: 10, height: 10 }, { width: 300, height: 20 }, 200, "top").left).toBe(12);
  });
});

describe("tooltip behaviour", () => {
  function setUp() {
    const root = mount(
      html`<div class="list" style="overflow:auto"><button type="button" id="t"${tooltipAttributes("<i>not markup</i>")}><span id="child">x</span></button></div><p id="away">away</p>`.text,
    );
    bindTooltips(root);
    bindTooltips(root);
    return root;
  }
  const over = (element: Element, from: Element | null = null) =>
    element.dispatchEvent(new MouseEvent("mouseover", { bubbles: true, relatedTarget: from }));
  const out = (element: Element, to: Element | null) =>
    element.dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: to }));
  const bubble = () => document.getElementById("app-tooltip");

  it("shows text as text, stays over a child, hides on leaving", () => {
    const root = setUp();
    const trigger = root.querySelector("#t")!;
    const child = root.querySelector("#child")!;
    over(trigger);
    expect(document.querySelectorAll("#app-tooltip")).toHaveLength(1);
    expect(bubble()?.hidden).toBe(false);
    expect(bubble()?.getAttribute("role")).toBe("tooltip");
    expect(bubble()?.querySelector("i")).toBeNull();
    expect(bubble()?.textContent).toBe("<i>not markup</i>");
    expect(trigger.getAttribute("aria-describedby")).toBe("app-tooltip");
    out(trigger, child);
    over(child, trigger);
    expect(bubble()?.hidden).toBe(false);
    out(child, root.querySelector("#away"));
    expect(bubble()?.hidden).toBe(true);
    expect(trigger.hasAttribute("aria-describedby")).toBe(false);
  });

  it("hides when any inner list scrolls, and on focus leaving", () => {
    const root = setUp();
    const trigger = root.querySelector<HTMLElement>("#t")!;
    over(trigger);
    root.querySelector(".list")!.dispatchEvent(new Event("scroll"));
    expect(bubble()?.hidden).toBe(true);
    trigger.focus();
    expect(bubble()?.hidden).toBe(false);
    trigger.blur();
    expect(bubble()?.hidden).toBe(true);
  });
});

describe("focus across a full render", () => {
  const render = (root: HTMLElement, markup: string) => {
    const captured = captureFocusedField(root);
    root.innerHTML = markup;
    restoreFocusedField(root, captured);
  };
  const form = `<input id="name" value="hello world"><input class="no-id" value="x"><button type="button" id="go">Go</button><button type="button" data-focus-key="row-2">Row</button><select id="pick"><option>a</option></select><input type="checkbox" id="keep">`;

  it("keeps a text field's focus and selection by id", () => {
    const root = mount(form);
    const field = root.querySelector<HTMLInputElement>("#name")!;
    field.focus();
    field.setSelectionRange(2, 7);
    render(root, form);
    const again = root.querySelector<HTMLInputElement>("#name")!;
    expect(again).not.toBe(field);
    expect(document.activeElement).toBe(again);
    expect([again.selectionStart, again.selectionEnd]).toEqual([2, 7]);
  });

  const kept = [
    { name: "a button by id", selector: "#go" },
    { name: "a button by its focus key", selector: '[data-focus-key="row-2"]' },
    { name: "a select", selector: "#pick" },
    { name: "a check box", selector: "#keep" },
  ];
  for (const item of kept) {
    it(`keeps ${item.name}`, () => {
      const root = mount(form);
      root.querySelector<HTMLElement>(item.selector)!.focus();
      render(root, form);
      expect(document.activeElement).toBe(root.querySelector(item.selector));
    });
  }

  it("loses the focus of a field without an id, and of a control no longer there", () => {
    const root = mount(form);
    root.querySelector<HTMLInputElement>(".no-id")!.focus();
    render(root, form);
    expect(document.activeElement).toBe(document.body);
    root.querySelector<HTMLElement>("#go")!.focus();
    render(root, `<input id="go-not">`);
    expect(document.activeElement).toBe(document.body);
  });

  it("does not move a text field's focus onto another kind of element with its id", () => {
    const root = mount(form);
    root.querySelector<HTMLInputElement>("#name")!.focus();
    render(root, `<button type="button" id="name">Name</button>`);
    expect(document.activeElement).toBe(document.body);
  });
});

describe("overlays", () => {
  const shell = () =>
    renderOverlayShell({
      title: "Save <where>",
      subtitle: "Pick & choose",
      bodyHtml: html`<input id="inside">`,
      cancelAction: "close-destination",
      doneAction: "confirm-destination",
      toolId: "pdf_split",
      doneDisabled: true,
      doneTooltip: "Choose a folder first.",
      backdropDismissAction: "close-destination",
    });

  it("is a labelled modal dialog with its controls and an unavailable Done", () => {
    const root = mount(shell().text);
    const dialog = root.querySelector('[role="dialog"]')!;
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    const title = root.querySelector(`#${dialog.getAttribute("aria-labelledby")}`);
    expect(title?.textContent).toBe("Save <where>");
    expect(root.querySelector(".subtitle")?.textContent).toBe("Pick & choose");
    const [cancel, done] = Array.from(root.querySelectorAll("button"));
    expect([cancel.textContent, cancel.dataset.action, cancel.dataset.toolId]).toEqual(["Cancel", "close-destination", "pdf_split"]);
    expect(done.getAttribute("aria-disabled")).toBe("true");
    expect(done.getAttribute("data-tooltip")).toBe("Choose a folder first.");
    const backdrop = root.firstElementChild as HTMLElement;
    expect(backdrop.dataset.action).toBe("close-destination");
    expect(renderOverlayControls({ cancelAction: "a", doneAction: "b", toolId: "t" }).text).not.toContain("aria-disabled");
  });

  it("takes the focus in, keeps Tab inside and runs Cancel on Escape", () => {
    const root = mount(`<button type="button" id="outside">Out</button>` + shell().text);
    root.querySelector<HTMLElement>("#outside")!.focus();
    focusOpenOverlay(root);
    const buttons = Array.from(root.querySelectorAll<HTMLElement>('[role="dialog"] button, [role="dialog"] input'));
    expect(document.activeElement).toBe(buttons[0]);
    const tab = (shiftKey = false) => {
      const event = new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true, cancelable: true });
      handleOverlayKey(root, event);
      return event.defaultPrevented;
    };
    expect(tab(true)).toBe(true);
    expect(document.activeElement).toBe(buttons[buttons.length - 1]);
    expect(tab()).toBe(true);
    expect(document.activeElement).toBe(buttons[0]);
    buttons[1].focus();
    expect(tab()).toBe(false);

    let cancelled = 0;
    root.querySelector("[data-overlay-cancel]")!.addEventListener("click", () => (cancelled += 1));
    expect(handleOverlayKey(root, new KeyboardEvent("keydown", { key: "Escape" }))).toBe(true);
    expect(cancelled).toBe(1);

    // A later render that restored the focus inside leaves it there.
    buttons[2].focus();
    focusOpenOverlay(root);
    expect(document.activeElement).toBe(buttons[2]);
  });
});

describe("select all", () => {
  it.each([
    { on: "button", key: { key: "a", ctrlKey: true }, refused: true },
    { on: "label", key: { key: "A", ctrlKey: true }, refused: true },
    { on: "checkbox", key: { key: "a", metaKey: true }, refused: true },
    { on: "text", key: { key: "a", ctrlKey: true }, refused: false },
    { on: "search", key: { key: "a", metaKey: true }, refused: false },
    { on: "textarea", key: { key: "a", ctrlKey: true }, refused: false },
    { on: "button", key: { key: "a" }, refused: false },
    { on: "button", key: { key: "a", ctrlKey: true, shiftKey: true }, refused: false },
    { on: "button", key: { key: "c", ctrlKey: true }, refused: false },
  ])("Ctrl/Cmd+A on a $on: refused $refused", ({ on, key, refused }) => {
    document.body.innerHTML = '<button>Run</button><label>Name</label><input type="checkbox"><input type="text"><input type="search"><textarea></textarea>';
    const targets: Record<string, string> = { button: "button", label: "label", checkbox: "[type=checkbox]", text: "[type=text]", search: "[type=search]", textarea: "textarea" };
    document.addEventListener("keydown", refusePageSelectAll);
    try {
      const event = new KeyboardEvent("keydown", { ...key, bubbles: true, cancelable: true });
      document.querySelector(targets[on])!.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(refused);
    } finally {
      document.removeEventListener("keydown", refusePageSelectAll);
    }
  });
});
