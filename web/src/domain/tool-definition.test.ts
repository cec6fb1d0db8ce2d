import { describe, expect, it } from "vitest";
import type { ActionHandler, PageController } from "./page-controller";
import { toolActions, type ToolDefinition } from "./tool-definition";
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
