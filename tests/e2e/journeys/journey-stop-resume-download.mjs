// Three links from a slow loopback server, stopped halfway through the second: Resume asks
// only for the links left and each link ends as one whole file.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { makeMedia, noProxy, placeBunStandIn, realHelpers } from "../kit.mjs";
import { cancelToStopped, starts } from "../stopped_jobs.mjs";

export const setup = { ...realHelpers, env: noProxy };

// The link tools' script runtime is not on this machine; loopback links do not need it.
export const prepare = placeBunStandIn;

// Serves one clip under several names, with byte ranges. While the gate is shut, a request for
// the held name gets the first half and then waits.
function serveClips(clip, heldName) {
  const body = fs.readFileSync(clip);
  const state = { open: false, held: 0, requests: [] };
  const server = http.createServer((request, response) => {
    const name = path.basename(request.url ?? "");
    state.requests.push({ name, method: request.method, range: request.headers.range ?? "", open: state.open });
    if (!/^(one|two|three)\.mp4$/.test(name)) {
      response.writeHead(404).end();
      return;
    }
    const range = /^bytes=(\d+)-$/.exec(request.headers.range ?? "");
    const from = range ? Math.min(Number(range[1]), body.length) : 0;
    const part = body.subarray(from);
    response.writeHead(range ? 206 : 200, {
      "Content-Type": "video/mp4",
      "Content-Length": part.length,
      "Accept-Ranges": "bytes",
      ...(range ? { "Content-Range": `bytes ${from}-${body.length - 1}/${body.length}` } : {}),
    });
    if (request.method === "HEAD") {
      response.end();
    } else if (name === heldName && !state.open) {
      state.held += 1;
      response.write(part.subarray(0, Math.floor(part.length / 2)));
    } else {
      response.end(part);
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({ server, state, body })));
}

export default async function journey(j) {
  const { page } = j;
  const clip = makeMedia(path.join(j.sandbox.root, "served", "clip.mp4"), { seconds: 1, width: 160, height: 120 });
  const { server, state, body } = await serveClips(clip, "two.mp4");
  try {
    const base = `http://127.0.0.1:${server.address().port}/clips`;
    const links = ["one", "two", "three"].map((name) => `${base}/${name}.mp4`);
    await page.locator('[data-sidebar-tool-id="media_download"]').first().click();
    const wizard = page.locator('.app-wizard[data-wizard-tool-id="media_download"]');
    await wizard.locator("#link-input-media_download").fill(links.join("\n"));
    await wizard.getByRole("button", { name: "Next Step" }).click();
    await page.locator('[data-wizard-step="options"]').waitFor();
    await wizard.getByRole("button", { name: "Next Step" }).click();
    await page.locator('[data-wizard-step="destination"]').waitFor();
    await wizard.getByRole("button", { name: "Download", exact: true }).click();

    await j.waitFor(async () => (await starts(j, "media_download")).length === 1, { message: "the download to start" });
    const folder = (await starts(j, "media_download"))[0].args.request.output_dir;
    // Stopped halfway through the second file.
    // yt-dlp writes the unfinished file into the run's work folder inside the output folder.
    const names = (where) => (fs.existsSync(where) ? fs.readdirSync(where) : []);
    const partial = () =>
      names(folder)
        .filter((name) => name.startsWith(".corvanthel-download-"))
        .some((work) => names(path.join(folder, work)).some((name) => name.endsWith(".part")));
    await j.waitFor(() => state.held > 0 && partial(), {
      message: "the second link's download to be under way",
    });
    const stopped = await cancelToStopped(wizard);
    assert.equal(await stopped.locator("h2").textContent(), "Download stopped");
    assert.equal(await stopped.locator("header p").textContent(), "You stopped after 1 of 3 links finished.");

    state.open = true;
    const asked = state.requests.length;
    await stopped.getByRole("button", { name: "Resume" }).click();
    const done = wizard.locator('[data-results-page="success"]');
    await done.waitFor();
    const requests = (await starts(j, "media_download")).map((call) => call.args.request);
    assert.equal(requests.length, 2);
    assert.deepEqual(requests[1].urls, links.slice(1), "the resume sends the links left");
    assert.equal("start_url_index" in requests[1].options, false, "and no start index");

    const before = state.requests.slice(0, asked).map((item) => item.name);
    const after = state.requests.slice(asked).map((item) => item.name);
    assert.ok(before.includes("one.mp4") && !before.includes("three.mp4"), `before the stop: ${before.join(", ")}`);
    assert.ok(!after.includes("one.mp4") && after.includes("two.mp4") && after.includes("three.mp4"), `after the resume: ${after.join(", ")}`);
    const saved = fs.readdirSync(folder).sort();
    assert.equal(saved.length, 3, `one file per link: ${saved.join(", ")}`);
    assert.deepEqual(saved.map((name) => name.match(/^[a-z]+/)?.[0]).sort(), ["one", "three", "two"], `a file for each link: ${saved.join(", ")}`);
    for (const name of saved) {
      assert.ok(fs.readFileSync(path.join(folder, name)).equals(body), `${name} is the whole clip`);
    }
  } finally {
    server.closeAllConnections();
    server.close();
  }
}
