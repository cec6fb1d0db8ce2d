// With the machine's helpers, the silent set-up runs its three calls in order and ends ready.
import assert from "node:assert/strict";

export const setup = { helpers: "system", wait: "helpers" };

export default async function journey(j) {
  const app = j.page.locator("#app");
  assert.equal(await app.getAttribute("data-helpers-setup"), "ready");
  const names = (await j.calls()).map((call) => call.name);
  const setupCalls = names.filter((name) => ["ensure_helpers_ready", "finalize_bootstrap", "verify_helpers_ready"].includes(name));
  assert.deepEqual(setupCalls, ["ensure_helpers_ready", "finalize_bootstrap", "verify_helpers_ready"]);
  assert.ok(names.indexOf("ensure_helpers_ready") > names.indexOf("get_job_state"), "set-up starts after start-up");
}
