// With no helper programs to be found, the set-up ends failed after its verification; once the
// helpers are there, a restarted server's page gets them ready.
import assert from "node:assert/strict";

export const setup = { helpers: "fake", wait: "helpers" };

const setupCalls = (calls) =>
  calls.map((call) => call.name).filter((name) => ["ensure_helpers_ready", "finalize_bootstrap", "verify_helpers_ready"].includes(name));

export default async function journey(j) {
  const app = j.page.locator("#app");
  assert.equal(await app.getAttribute("data-helpers-setup"), "failed");
  const calls = await j.calls();
  assert.ok(calls.find((call) => call.name === "verify_helpers_ready")?.ok, "verify_helpers_ready answered");
  assert.deepEqual(setupCalls(calls), ["ensure_helpers_ready", "finalize_bootstrap", "verify_helpers_ready"]);

  for (const helper of ["ffmpeg", "ffprobe", "yt-dlp", "qpdf", "gs"]) {
    j.fakeHelper(helper, { stdout: `${helper} version 1.0\n` });
  }
  const token = j.token;
  await j.restartServer();
  assert.notEqual(j.token, token);
  assert.equal(new URL(j.url).searchParams.get("token"), j.token);
  assert.equal(await app.getAttribute("data-helpers-setup"), "ready");
  assert.deepEqual(setupCalls(await j.calls()), ["ensure_helpers_ready", "finalize_bootstrap", "verify_helpers_ready"]);
}
