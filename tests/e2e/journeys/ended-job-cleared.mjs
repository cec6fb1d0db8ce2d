// A job that ended before the page loaded is cleared at start-up and not shown as running.
import assert from "node:assert/strict";

export default async function journey(j) {
  const first = await j.invoke("start_job", {
    request: { tool_id: "pdf_compress", inputs: [j.file("missing.pdf")], urls: [], dry_run: false },
  });
  assert.equal(first.state, "running");
  await j.waitForEvent("job-complete");
  assert.notEqual((await j.invoke("get_job_state")).state, "running");

  const before = (await j.calls()).length;
  await j.reload();
  await j.waitFor(async () => (await j.invoke("get_job_state")) === null, { message: "the job to be cleared" });
  // Other start-up calls may come between; what matters is that the reloaded page asked for the
  // job and then cleared it.
  const names = (await j.calls()).slice(before).map((call) => call.name);
  const asked = names.indexOf("get_job_state");
  assert.ok(asked >= 0, `the reloaded page asked for the job; calls: ${names.join(", ")}`);
  assert.ok(names.indexOf("clear_job", asked) > asked, `calls: ${names.join(", ")}`);
  assert.equal(await j.page.evaluate(() => document.querySelector("#app").dataset.appState), "ready");
}
