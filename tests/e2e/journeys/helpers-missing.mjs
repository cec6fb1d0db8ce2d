// With no helper programs to be found, the set-up ends failed after its verification.
import assert from "node:assert/strict";

export const setup = { helpers: "fake", wait: "helpers" };

export default async function journey(j) {
  assert.equal(await j.page.locator("#app").getAttribute("data-helpers-setup"), "failed");
  const calls = await j.calls();
  const verify = calls.find((call) => call.name === "verify_helpers_ready");
  assert.ok(verify && verify.ok, "verify_helpers_ready answered");
  assert.deepEqual(
    calls.map((call) => call.name).filter((name) => name.endsWith("bootstrap") || name.includes("helpers")),
    ["ensure_helpers_ready", "finalize_bootstrap", "verify_helpers_ready"],
  );
}
