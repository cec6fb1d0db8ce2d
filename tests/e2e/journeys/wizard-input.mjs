// Choosing what to work on: a folder of clips lists its one real video and says what it skipped;
// the same folder again adds nothing; a dropped text file is refused with the tool's sentence;
// a drop on the dashboard does nothing; a folder whose name ends in a space is scanned as named.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makeMedia } from "../kit.mjs";

const rows = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll(".app-entry")).map((row) => ({
      status: row.dataset.status,
      path: row.querySelector(".app-path")?.textContent,
      skipped: row.querySelector(".tag")?.textContent ?? null,
    })),
  );

async function chooseFolder(j, folder) {
  await j.answerDialogs([folder]);
  await j.page.getByRole("button", { name: "Select Folder" }).first().click();
  await j.page.waitForFunction(
    (wanted) =>
      Array.from(document.querySelectorAll(".app-entry .app-path")).some((node) => node.textContent === wanted) &&
      !document.querySelector('.app-entry[data-status="scanning"]') &&
      document.querySelector(".app-input-busy")?.textContent === "",
    folder,
  );
}

export default async function journey(j) {
  const { page } = j;
  const clips = path.join(j.sandbox.files, "clips");
  makeMedia(path.join(clips, "holiday.mp4"), { seconds: 1 });
  j.file("clips/broken.mp4", "not a video");
  j.file("clips/notes.txt", "hello");

  await page.locator('[data-sidebar-tool-id="video_convert"]').first().click();
  await chooseFolder(j, clips);
  assert.deepEqual(await rows(page), [{ status: "ready", path: clips, skipped: "1 skipped" }]);
  assert.equal(await page.locator(".app-input-heading").textContent(), "Selected video (1)");
  const banner = page.locator(".app-input-alert");
  assert.match(await banner.textContent(), /Some video files were not recognized, so we did not add them\..*broken\.mp4/);
  await page.getByRole("button", { name: "Show files in clips" }).click();
  assert.equal(await page.locator(".app-entry-files li").textContent(), "holiday.mp4");
  await j.inBothLooks("input");

  await page.getByRole("button", { name: "Add more files and/or folders" }).click();
  await chooseFolder(j, clips);
  assert.equal((await rows(page)).length, 1, "the same folder is listed once");
  assert.equal((await j.calls()).filter((call) => call.name === "scan_tool_input").length, 1);

  // A text file dropped on the video editor.
  await page.locator('[data-sidebar-tool-id="video_edit"]').first().click();
  await j.drop([j.file("readme.txt", "words")]);
  await page.getByText("This file type is not supported for video editing.").waitFor();
  assert.deepEqual(await rows(page), []);

  // Nothing happens on the dashboard.
  await page.locator('[data-sidebar-tool-id="dashboard"]').first().click();
  const before = (await j.calls()).length;
  const dropped = j.file("other.pdf", "%PDF-1.4\n");
  await j.drop([dropped]);
  // The page decides what a drop does as it logs it.
  const logged = `Corvanthel page received a drop: ${JSON.stringify([dropped])}`;
  await j.waitFor(() => j.console.some((line) => line.text === logged), { message: "the page to log the drop on the dashboard" });
  assert.deepEqual((await j.calls()).slice(before).map((call) => call.name), []);

  // A folder whose name ends in a space.
  const spaced = path.join(j.sandbox.files, "trip ");
  fs.mkdirSync(spaced);
  fs.copyFileSync(path.join(clips, "holiday.mp4"), path.join(spaced, "holiday.mp4"));
  await page.locator('[data-sidebar-tool-id="video_convert"]').first().click();
  assert.equal(await page.getByRole("button", { name: "Hide add more" }).getAttribute("aria-expanded"), "true", "the wizard kept its state");
  await chooseFolder(j, spaced);
  assert.deepEqual((await rows(page))[1], { status: "ready", path: spaced, skipped: null });

  // Every control of the step by keyboard: Tab reaches the remove buttons, Enter removes.
  await page.getByRole("button", { name: "Remove trip " }).focus();
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelectorAll(".app-entry").length === 1);
  await page.getByRole("button", { name: "Hide add more" }).focus();
  const reached = [];
  for (let presses = 0; presses < 5; presses += 1) {
    await page.keyboard.press("Tab");
    reached.push(await page.evaluate(() => document.activeElement?.getAttribute("aria-label") || document.activeElement?.textContent));
  }
  assert.deepEqual(reached, ["Select File", "Select Folder", "Hide files in clips", "Remove clips", "Previous Step"]);
}
