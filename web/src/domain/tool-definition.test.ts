import { describe, expect, it } from "vitest";
import type { ActionHandler, PageController } from "./page-controller";
import { toolActions, type ToolDefinition } from "./tool-definition";
import { joinSlots, type WizardSlots } from "./wizard-slots";
import { pageTools } from "../tools";

// The order every tool's steps keep.
const canonicalStepOrder = ["input", "visuals", "order", "options", "destination"];

describe("the tools' handlers", () => {
  const calls: string[] = [];
  const handler = (name: string): ActionHandler => () => void calls.push(name);
  const tools: Pick<ToolDefinition, "id" | "actions">[] = [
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

  it("are filled once each: no tool's files fill the same member twice", () => {
    const twice = pageTools.flatMap((tool) => {
      const seen = new Set<string>();
      return tool.slots.flatMap((part) =>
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
