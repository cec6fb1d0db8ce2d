// A job that ended before the page loaded is cleared at start-up and not shown as running.
import assert from "node:assert/strict";

export default async function journey(j) {
  const first = await j.invoke("start_job", {
    request: { tool_id: "pdf_compress", inputs: [j.file("missing.pdf")], urls: [], dry_run: false },
  });
  assert.equal(first.state, "running");
  await j.waitForEvent("job-complete");
  assert.notEqual((await j.invoke("get_job_state")).state, "running");

  await j.reload();
  await j.waitFor(async () => (await j.invoke("get_job_state")) === null, { message: "the job to be cleared" });
  const names = (await j.calls()).map((call) => call.name);
  const lastLoad = names.lastIndexOf("get_job_state", names.length - 2);
  assert.ok(lastLoad > names.indexOf("start_job"), "the reloaded page asked for the job");
  assert.equal(names[lastLoad + 1], "clear_job", `calls: ${names.join(", ")}`);
  assert.equal(await j.page.evaluate(() => document.querySelector("#app").dataset.appState), "ready");
}
