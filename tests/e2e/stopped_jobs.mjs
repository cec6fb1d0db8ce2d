// What the journeys that stop a job part-way and take it up again share.
import assert from "node:assert/strict";
import { helperGate } from "./kit.mjs";

// Runs that go through before a gated helper holds one.
export const passing = 2;

export const starts = async (j, toolId) => (await j.calls()).filter((call) => call.name === "start_job" && call.args.request.tool_id === toolId);

export const sorted = (values) => [...values].sort();

// Every input done once: the finished work runs name each input exactly once.
export function expectEachOnce(done, inputs, what) {
  assert.deepEqual(sorted(done), sorted(inputs), `each ${what} done exactly once`);
}

export async function chooseFolder(j, wizard, folder) {
  await j.answerDialogs([folder]);
  await wizard.getByRole("button", { name: "Select Folder" }).click();
  await wizard.locator('.app-entry[data-status="ready"]').waitFor();
  await wizard.getByRole("button", { name: "Next Step" }).click();
}

// Lets the held helper go on, continues with the files left and waits for the success page;
// gives it with the tool's two start requests.
export async function continueRemaining(j, wizard, stopped, tool, helper) {
  helperGate(j, helper).open();
  await stopped.getByRole("button", { name: "Continue remaining files" }).click();
  const done = wizard.locator('[data-results-page="success"]');
  await done.waitFor();
  const requests = (await starts(j, tool)).map((call) => call.args.request);
  assert.equal(requests.length, 2);
  return { done, requests };
}

// Cancel, then the stopped page.
export async function cancelToStopped(wizard) {
  await wizard.getByRole("button", { name: "Cancel", exact: true }).click();
  const stopped = wizard.locator('[data-results-page="stopped"]');
  await stopped.waitFor();
  return stopped;
}

// Cancel once the gate holds the file after the passing ones, then the stopped page.
export async function stopWhenHeld(j, wizard, name) {
  await helperGate(j, name).held();
  return cancelToStopped(wizard);
}
