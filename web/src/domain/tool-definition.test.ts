import { describe, expect, it, vi } from "vitest";
import type { ActionHandler, PageController } from "./page-controller";
import { isToolPanelLoaded, loadedToolActions, loadToolPanel, toolActions, useToolSetUp, type ToolActions, type ToolDefinition } from "./tool-definition";
import { joinSlots, wizardSlots, type WizardSlots } from "./wizard-slots";
import { pageTools } from "../tools";

// The order every tool's steps keep.
const canonicalStepOrder = ["input", "visuals", "order", "options", "destination"];

describe("the tools' handlers", () => {
  const calls: string[] = [];
  const handler = (name: string): ActionHandler => () => void calls.push(name);
  const tools: ToolActions[] = [
    { id: "a_tool", actions: { shared: { handler: handler("a shared"), on: "input" }, own: { handler: handler("a own") } } },
    { id: "b_tool", actions: { shared: { handler: handler("b shared"), on: "input" } } },
    { id: "c_tool" },
  ];
  const table = toolActions(tools);
  const press = (name: string, toolId?: string) => {
    const element = document.createElement("button");
    if (toolId !== undefined) {
      element.dataset.toolId = toolId;
    }
    void table[name].handler(element, new Event("click"), {} as PageController);
  };

  it("gives a shared action to the tool the element names, and nothing to another", () => {
    calls.length = 0;
    press("shared", "b_tool");
    press("shared", "a_tool");
    press("shared", "c_tool");
    press("shared");
    expect(calls).toEqual(["b shared", "a shared"]);
    expect(table.shared.on).toBe("input");
  });

  it("keeps an action of one tool as it was declared", () => {
    calls.length = 0;
    press("own");
    expect(calls).toEqual(["a own"]);
    expect(table.own).toBe(tools[0].actions!.own);
  });
});

describe("the tools' steps", () => {
  it("begin with the input step, keep the wizard's order and have a label each", () => {
    const wrong = pageTools.flatMap((tool) => {
      const steps = tool.wizard.steps;
      const order = steps.map((step) => canonicalStepOrder.indexOf(step));
      const problems = [
        steps[0] !== "input" ? "not input first" : "",
        order.some((position, index) => position < 0 || (index > 0 && position <= order[index - 1])) ? "out of order" : "",
        tool.wizard.stepLabels && tool.wizard.stepLabels.length !== steps.length ? "labels do not match" : "",
      ].filter(Boolean);
      return problems.map((problem) => `${tool.id}: ${problem}`);
    });
    expect(wrong).toEqual([]);
  });
});

describe("the tools' wizard slots", () => {
  it("join the parts slot by slot, a later part's member over an earlier one's", () => {
    const screen: WizardSlots = { options: { check: () => ({ ok: false, hint: "screen" }) }, destination: { primaryLabel: () => "Screen" } };
    const setUp: WizardSlots = { destination: { check: () => ({ ok: true }) } };
    const run: WizardSlots = { destination: { primaryLabel: () => "Run" }, running: { worksThroughFiles: true } };
    const joined = joinSlots(screen, setUp, run);
    expect(Object.keys(joined).sort()).toEqual(["destination", "options", "running"]);
    expect(joined.options?.check?.(undefined as never)).toEqual({ ok: false, hint: "screen" });
    expect(joined.destination?.check?.(undefined as never)).toEqual({ ok: true });
    expect(joined.destination?.primaryLabel?.(undefined as never)).toBe("Run");
    expect(joined.running?.worksThroughFiles).toBe(true);
    expect(joinSlots()).toEqual({});
  });

  it("are filled once each: no tool's files fill the same member twice", async () => {
    const panels = await Promise.all(pageTools.map((tool) => tool.panel()));
    const twice = pageTools.flatMap((tool, index) => {
      const seen = new Set<string>();
      return panels[index].slots.flatMap((part) =>
        Object.entries(part).flatMap(([slot, members]) =>
          Object.keys(members as object).flatMap((member) => {
            const name = `${tool.id}: ${slot}.${member}`;
            const repeated = seen.has(name);
            seen.add(name);
            return repeated ? [name] : [];
          }),
        ),
      );
    });
    expect(twice).toEqual([]);
  });
});

describe("a tool's panel", () => {
  it("loads once for calls at the same time, hands its slots and handlers on, and after a failed load tries again", async () => {
    const handler: ActionHandler = () => {};
    const panel = vi
      .fn<ToolDefinition["panel"]>()
      .mockRejectedValueOnce(new Error("no chunk"))
      .mockResolvedValue({ slots: [{ destination: { primaryLabel: () => "Go" } }], actions: { "a-own": { handler } } });
    const toolId = pageTools[0].id;
    useToolSetUp([{ ...pageTools[0], panel }, ...pageTools.slice(1)]);
    try {
      expect(isToolPanelLoaded(toolId)).toBe(false);
      await expect(Promise.all([loadToolPanel(toolId), loadToolPanel(toolId)])).rejects.toThrow("no chunk");
      expect(isToolPanelLoaded(toolId)).toBe(false);
      await Promise.all([loadToolPanel(toolId), loadToolPanel(toolId)]);
      await loadToolPanel(toolId);
      expect(panel).toHaveBeenCalledTimes(2);
      expect(isToolPanelLoaded(toolId)).toBe(true);
      expect(wizardSlots(toolId).destination.primaryLabel?.(undefined as never)).toBe("Go");
      expect(loadedToolActions()["a-own"].handler).toBe(handler);
      expect(isToolPanelLoaded("no_such_tool")).toBe(true);
    } finally {
      useToolSetUp(pageTools);
      await Promise.all(pageTools.map((tool) => loadToolPanel(tool.id)));
    }
  });
});
