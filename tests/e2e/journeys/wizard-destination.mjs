// Where the smaller PDFs go: the card tells the in-place choice; the overlay opens with the
// focus inside, Escape leaves it; a folder whose name holds ";" and "=" is chosen and saved, and
// the card shows that exact folder after the server restarts.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makePdf, startWithFolder } from "../kit.mjs";

const summary = (page) => page.locator(".app-destination-card .app-summary-item").allTextContents();

async function toDestination(j) {
  const { page } = j;
  await startWithFolder(j, "pdf_compress", j.file("in"), { steps: 2 });
  await page.locator('[data-wizard-step="destination"]').waitFor();
}

export default async function journey(j) {
  const { page } = j;
  makePdf(j.file("in/report.pdf"), { pages: 1 });
  await toDestination(j);
  assert.deepEqual(await summary(page), [
    "Save copies next to the originals.",
    'Have a "-compressed" suffix in the file name.',
    'Get a unique name with "cvnl" and a timestamp if a file with that name already exists.',
  ]);

  await page.getByRole("button", { name: "Change destination" }).click();
  const dialog = page.getByRole("dialog", { name: "Change destination" });
  await dialog.waitFor();
  assert.ok(await page.evaluate(() => document.querySelector('[role="dialog"]').contains(document.activeElement)), "focus inside");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });

  const odd = path.join(j.sandbox.files, "out;part=2");
  fs.mkdirSync(odd);
  await page.getByRole("button", { name: "Change destination" }).click();
  await page.getByRole("radio", { name: /Choose a folder/ }).click();
  await j.answerDialogs([odd]);
  await page.getByRole("button", { name: "Choose folder" }).click();
  await page.waitForFunction((folder) => document.querySelector('[id^="destination-outputDirectory"]')?.value === folder, odd);
  await j.inBothLooks("overlay");
  await dialog.getByRole("button", { name: "Done" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.equal((await summary(page))[0], `Save everything into ${odd}.`);
  await j.waitFor(async () => (await j.invoke("get_preferences")).values.destination_pdf_compress?.includes("%3B"), {
    message: "the destination to be saved",
  });

  await j.restartServer();
  await toDestination(j);
  assert.equal((await summary(page))[0], `Save everything into ${odd}.`);
}
