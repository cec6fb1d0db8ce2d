// Tests of the media screens: a started page on a tool's options step with given inputs, and
// the clicks and reads the tests share.
import type { FakeTransport } from "../api/fake-transport";
import type { AppController } from "../app-controller";
import { createInputEntry } from "../domain/tool-input";
import { getToolWizardState, withToolWizardState } from "../domain/wizard";
import type { TestRecord } from "./tool-records";
import { pageSlots } from "../page-slots";
import { startedPage } from "./started-page";

export interface MediaPage {
  fake: FakeTransport;
  root: HTMLElement;
  controller: AppController;
  click(selector: string): void;
  // The button of the open overlay (or the page) with this text.
  press(text: string, within?: string): void;
  record(): TestRecord;
  change(selector: string, value: string, event?: "change" | "input"): void;
}

export const readyFiles = (...paths: string[]) =>
  paths.map((path) => ({ ...createInputEntry(path, "file", "ready"), discoveredPaths: [path] }));

export async function mediaPage(
  toolId: string,
  step: TestRecord["activeStep"],
  overrides: Partial<TestRecord> = {},
  script?: (fake: FakeTransport) => void,
): Promise<MediaPage> {
  const { fake, root, controller } = await startedPage({ slots: pageSlots, script });
  controller.update((state) =>
    withToolWizardState({ ...state, activeToolId: toolId }, toolId, { ...getToolWizardState(state, toolId), ...overrides, activeStep: step }),
  );
  controller.render();
  const click = (selector: string) => {
    const element = root.querySelector<HTMLElement>(selector);
    if (!element) {
      throw new Error(`Nothing matches ${selector}`);
    }
    element.click();
  };
  return {
    fake,
    root,
    controller,
    click,
    press(text, within = '[role="dialog"]') {
      const scope = root.querySelector(within) ?? root;
      const button = Array.from(scope.querySelectorAll<HTMLElement>("button")).find((item) => item.textContent?.trim() === text);
      if (!button) {
        throw new Error(`No button "${text}"`);
      }
      button.click();
    },
    record: () => getToolWizardState(controller.state, toolId),
    change(selector, value, event = "change") {
      const element = root.querySelector<HTMLInputElement>(selector);
      if (!element) {
        throw new Error(`Nothing matches ${selector}`);
      }
      element.value = value;
      element.dispatchEvent(new Event(event, { bubbles: true }));
    },
  };
}

// The texts of the pressed choices of the open overlay, in order.
export const pressedChoices = (page: MediaPage) =>
  Array.from(page.root.querySelectorAll('[role="dialog"] .app-choice[aria-pressed="true"]'), (item) => item.textContent?.trim());

export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
