// A clip served by a loopback server is downloaded into a folder whose name holds ";" and "=":
// the link pasted twice is sent once, with automatic sign-in cookies and no start index, the
// file lands in that folder, and after a reload the card names that exact folder; the same link
// downloaded into it again is saved beside the first under a free name.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { makeMedia, noProxy, placeBunStandIn, realHelpers } from "../kit.mjs";

export const setup = { ...realHelpers, env: noProxy };

export const prepare = placeBunStandIn;

function serveClip(file) {
  const body = fs.readFileSync(file);
  const server = http.createServer((request, response) => {
    if (request.url !== "/clips/holiday.mp4") {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": "video/mp4", "Content-Length": body.length });
    response.end(request.method === "HEAD" ? undefined : body);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const card = (page) => page.locator(".app-destination-card .app-summary-item").first().textContent();

async function toDestination(j, text) {
  const { page } = j;
  await page.locator('[data-sidebar-tool-id="media_download"]').first().click();
  await page.locator("#link-input-media_download").fill(text);
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.locator('[data-wizard-step="options"]').waitFor();
}

export default async function journey(j) {
  const { page } = j;
  const clip = makeMedia(path.join(j.sandbox.root, "served", "holiday.mp4"), { seconds: 1 });
  const server = await serveClip(clip);
  try {
    const link = `http://127.0.0.1:${server.address().port}/clips/holiday.mp4`;
    const folder = path.join(j.sandbox.files, "dl;kind=clips");
    fs.mkdirSync(folder);

    await page.locator('[data-sidebar-tool-id="media_download"]').first().click();
    await page.locator("#link-input-media_download").fill(`${link}\nnot a link`);
    const next = page.getByRole("button", { name: "Next Step" });
    await page.waitForFunction(() => document.querySelector('[data-action="wizard-next"]')?.getAttribute("aria-disabled") === "true");
    assert.equal(await next.getAttribute("data-tooltip"), '"not a link" is not a link. Paste one web address per line.');
    await next.click({ force: true });
    assert.equal(await page.locator("[data-wizard-step]").getAttribute("data-wizard-step"), "input", "a line that is not a link is never sent");
    await page.locator("#link-input-media_download").fill(`${link}\n\n   ${link}   \n`);
    await j.inBothLooks("links");
    await page.getByRole("button", { name: "Next Step" }).click();
    await page.locator('[data-wizard-step="options"]').waitFor();
    await j.inBothLooks("details");
    await page.getByRole("button", { name: "Next Step" }).click();
    await page.locator('[data-wizard-step="destination"]').waitFor();

    await page.getByRole("button", { name: "Change destination" }).click();
    const dialog = page.getByRole("dialog", { name: "Change destination" });
    await j.answerDialogs([folder]);
    await dialog.getByRole("button", { name: "Choose folder" }).click();
    await page.waitForFunction((wanted) => document.querySelector("#media-destination-folder-media_download")?.value === wanted, folder);
    await j.inBothLooks("destination-overlay");
    await dialog.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await card(page), `Save everything into ${folder}.`);
    await j.inBothLooks("destination");

    await page.getByRole("button", { name: "Download", exact: true }).click();
    const success = page.locator('[data-results-page="success"]');
    await success.waitFor();
    await j.inBothLooks("results");
    const saved = fs.readdirSync(folder);
    assert.equal(saved.length, 1, `one file in the download folder: ${saved.join(", ")}`);
    assert.ok(fs.statSync(path.join(folder, saved[0])).size > 0);

    const starts = (await j.calls()).filter((call) => call.name === "start_job");
    assert.equal(starts.length, 1);
    const request = starts[0].args.request;
    assert.deepEqual(request.urls, [link]);
    assert.equal(request.output_dir, folder);
    assert.equal(request.options.cookies_browser, "auto");
    assert.equal("start_url_index" in request.options, false);

    await j.reload();
    await toDestination(j, link);
    await page.getByRole("button", { name: "Next Step" }).click();
    await page.locator('[data-wizard-step="destination"]').waitFor();
    assert.equal(await card(page), `Save everything into ${folder}.`);
    await page.getByRole("button", { name: "Download", exact: true }).click();
    await page.locator('[data-results-page="success"]').waitFor();
    const both = fs.readdirSync(folder).sort();
    assert.equal(both.length, 2, `two files in the download folder: ${both.join(", ")}`);
    assert.ok(both.includes(saved[0]), "the first download keeps its name");
    for (const name of both) {
      assert.ok(fs.statSync(path.join(folder, name)).size > 0, `${name} holds the clip`);
    }
  } finally {
    server.close();
  }
}
