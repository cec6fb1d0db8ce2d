// A tone on a disk outside the home folder, dropped and converted beside itself: "Open folder"
// opens that folder; once it is gone, the browser says why in the words the window uses.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makeMedia, placeBunStandIn, realHelpers, runToSuccess } from "../kit.mjs";

export const setup = realHelpers;

export const prepare = placeBunStandIn;

export default async function journey(j) {
  const { page } = j;
  // Beside the sandbox's home and temp folders, as a mounted disk would be.
  const disk = path.join(j.sandbox.root, "media", "disk", "music");
  const tone = path.join(disk, "tone.wav");
  makeMedia(tone, { kind: "audio", seconds: 1 });
  await page.locator('[data-sidebar-tool-id="audio_convert"]').first().click();
  await j.drop([tone]);
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Next Step" }).click();
  await runToSuccess(j, "Convert audio files");
  assert.ok(fs.existsSync(path.join(disk, "tone-converted.mp3")), "the MP3 lies beside the input");

  const messages = [];
  page.on("dialog", async (dialog) => {
    messages.push(dialog.message());
    await dialog.accept();
  });
  await page.getByRole("button", { name: "Open folder" }).click();
  await j.waitFor(async () => (await j.opened()).length === 1, { message: "the folder to be opened" });
  assert.deepEqual(await j.opened(), [{ name: "opener.open_path", path: fs.realpathSync(disk), is_directory: true }]);
  assert.deepEqual(messages, []);
  await j.shot("converted-on-disk");

  fs.rmSync(disk, { recursive: true });
  await page.getByRole("button", { name: "Open folder" }).click();
  await j.waitFor(async () => messages.length === 1, { message: "the refusal to be shown" });
  assert.equal(messages[0], `Open folder\n\n'${disk}' could not be found. It may have been moved or deleted.`);
  const shown = (await j.dialogCalls()).map((call) => call.options.message);
  assert.deepEqual(shown, [`'${disk}' could not be found. It may have been moved or deleted.`]);
}
