// The helper programs missing: a PDF, a media and the link tool reach their last step and cannot
// start (the primary button disabled with the set-up hint, no job started), while the three
// housekeeping tools, which need no helper, scan to their end.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makeMedia, makePdf, openTool, selectFolder, startWithFolder } from "../kit.mjs";

// Only ffprobe is there, so an audio file is recognised; the set-up still fails without the rest.
export const setup = { helpers: "fake", systemHelpers: ["ffprobe"], wait: "helpers", timeoutMs: 120000 };

const hint = "Helper tools could not be set up. Choose Try again above.";

async function expectBlocked(j, caption) {
  const { page } = j;
  await page.locator('[data-wizard-step="destination"]').waitFor();
  await page.locator('[data-progress-surface="helpers-setup"]').getByRole("button", { name: "Try again" }).waitFor();
  const primary = page.getByRole("button", { name: caption, exact: true });
  assert.equal(await primary.getAttribute("aria-disabled"), "true", `${caption} is disabled`);
  assert.equal(await primary.getAttribute("data-tooltip"), hint);
  await primary.click({ force: true });
  assert.ok(!(await j.calls()).some((call) => call.name === "start_job"), `${caption} started no job`);
}

async function scanToEnd(j, tool, start, heading) {
  const { page } = j;
  const before = (await j.events()).filter((item) => item.event === "job-complete").length;
  await start();
  await page.getByRole("heading", { name: heading }).waitFor();
  const done = (await j.events()).filter((item) => item.event === "job-complete").slice(before);
  assert.deepEqual(done.map((item) => [item.payload.tool_id, item.payload.state]), [[tool, "finished"]]);
}

export default async function journey(j) {
  const { page } = j;
  assert.equal(await page.locator("#app").getAttribute("data-helpers-setup"), "failed");

  makePdf(j.file("pdf/a.pdf"));
  await startWithFolder(j, "pdf_compress", j.file("pdf"), { steps: 2 });
  await expectBlocked(j, "Make files smaller");

  makeMedia(j.file("audio/tone.wav"), { kind: "audio", seconds: 1 });
  await startWithFolder(j, "audio_convert", j.file("audio"), { steps: 2 });
  await expectBlocked(j, "Convert audio files");

  await page.locator('[data-sidebar-tool-id="media_download"]').first().click();
  await page.locator("#link-input-media_download").fill("http://127.0.0.1:9/clip.mp4");
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.locator('[data-wizard-step="options"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  await expectBlocked(j, "Download");
  await j.shot("link-blocked");

  const copy = "the same bytes\n".repeat(100);
  j.file("dupes/a.txt", copy);
  j.file("dupes/b.txt", copy);
  await openTool(j, "duplicate_file_finder");
  await selectFolder(j, j.file("dupes"));
  await scanToEnd(j, "duplicate_file_finder", () => page.getByRole("button", { name: "Next Step" }).click(), "Duplicates found");

  fs.writeFileSync(path.join(j.sandbox.home, "Downloads", "big.bin"), Buffer.alloc(64 * 1024, 1));
  await page.locator('[data-sidebar-tool-id="cleanup_disk"]').first().click();
  await page.getByRole("radio", { name: /Fast/ }).click();
  await scanToEnd(j, "cleanup_disk", () => page.getByRole("button", { name: "Scan", exact: true }).click(), "Disk scan complete");

  fs.writeFileSync(path.join(j.sandbox.tmp, "loose.tmp"), Buffer.alloc(64 * 1024, 1));
  await page.locator('[data-sidebar-tool-id="temp_files_cleaner"]').first().click();
  await page.getByRole("radio", { name: /Fast/ }).click();
  await scanToEnd(j, "temp_files_cleaner", () => page.getByRole("button", { name: "Scan", exact: true }).click(), "Space you can reclaim");
}
