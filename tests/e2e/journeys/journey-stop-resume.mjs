// Three jobs stopped part-way and taken up again: "Continue remaining files" for a PDF lock and
// a video edit, Resume for a link download from a slow loopback server. Each ends with every
// input done exactly once and nothing half-made left behind.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { makeMedia, makePdf, noProxy, placeBunStandIn } from "../kit.mjs";

// Three real runs stopped and resumed: more time than most journeys.
export const setup = { helpers: "fake", systemHelpers: ["gs", "qpdf", "ffmpeg", "ffprobe", "yt-dlp"], wait: "helpers", env: noProxy, timeoutMs: 110000 };

// The real qpdf and ffmpeg behind a gate. The first `passing` work runs (those `workTest` picks
// out) go straight through; the next one marks itself held and waits for the gate to open, so
// a stop always comes with that many files done. Each finished work run logs its input.
const gates = {
  qpdf: { workTest: 'case "$1" in @*) ;; *) exec "$real" "$@" ;; esac', input: 'input=$2' },
  ffmpeg: {
    workTest: 'case " $* " in *" -i "*) ;; *) exec "$real" "$@" ;; esac',
    input: 'input=; previous=; for arg in "$@"; do [ "$previous" = -i ] && input=$arg; previous=$arg; done',
  },
};
const passing = 2;

function writeGatedHelper(sandbox, name) {
  const state = path.join(sandbox.tools, `.gate-${name}`);
  fs.mkdirSync(state, { recursive: true });
  const script = [
    "#!/bin/sh",
    `real='${path.join(sandbox.bin, name)}'`,
    `state='${state}'`,
    gates[name].workTest,
    gates[name].input,
    'count=0; [ -f "$state/count" ] && read count < "$state/count"',
    'count=$((count + 1)); printf "%s\\n" "$count" > "$state/count"',
    `if [ "$count" -gt ${passing} ] && [ ! -e "$state/open" ]; then`,
    '  : > "$state/held"',
    '  while [ ! -e "$state/open" ]; do sleep 0.05; done',
    "fi",
    '"$real" "$@"',
    "status=$?",
    '[ "$status" -eq 0 ] && printf "%s\\n" "$input" >> "$state/done"',
    'exit "$status"',
    "",
  ].join("\n");
  fs.writeFileSync(path.join(sandbox.tools, name), script, { mode: 0o755 });
}

const gate = (j, name) => {
  const state = path.join(j.sandbox.tools, `.gate-${name}`);
  return {
    held: () => j.waitFor(() => fs.existsSync(path.join(state, "held")), { message: `a held ${name} run` }),
    open: () => fs.writeFileSync(path.join(state, "open"), ""),
    done: () => fs.readFileSync(path.join(state, "done"), "utf8").split("\n").filter(Boolean),
  };
};

// The link tools' script runtime is not on this machine; loopback links do not need it.
export function prepare(sandbox) {
  placeBunStandIn(sandbox);
  for (const name of Object.keys(gates)) {
    writeGatedHelper(sandbox, name);
  }
}

const starts = async (j, toolId) => (await j.calls()).filter((call) => call.name === "start_job" && call.args.request.tool_id === toolId);

const sorted = (values) => [...values].sort();

// Every input done once: the finished work runs name each input exactly once.
function expectEachOnce(done, inputs, what) {
  assert.deepEqual(sorted(done), sorted(inputs), `each ${what} done exactly once`);
}

async function chooseFolder(j, wizard, folder) {
  await j.answerDialogs([folder]);
  await wizard.getByRole("button", { name: "Select Folder" }).click();
  await wizard.locator('.app-entry[data-status="ready"]').waitFor();
  await wizard.getByRole("button", { name: "Next Step" }).click();
}

// Lets the held helper go on, continues with the files left and waits for the success page;
// gives it with the tool's two start requests.
async function continueRemaining(j, wizard, stopped, tool, helper) {
  gate(j, helper).open();
  await stopped.getByRole("button", { name: "Continue remaining files" }).click();
  const done = wizard.locator('[data-results-page="success"]');
  await done.waitFor();
  const requests = (await starts(j, tool)).map((call) => call.args.request);
  assert.equal(requests.length, 2);
  return { done, requests };
}

// Cancel, then the stopped page.
async function cancelToStopped(wizard) {
  await wizard.getByRole("button", { name: "Cancel", exact: true }).click();
  const stopped = wizard.locator('[data-results-page="stopped"]');
  await stopped.waitFor();
  return stopped;
}

// Cancel once the gate holds the third file, then the stopped page.
async function stopWhenHeld(j, wizard, name) {
  await gate(j, name).held();
  return cancelToStopped(wizard);
}

const qpdfStatus = (...args) => spawnSync("qpdf", args).status;

async function lockPdfs(j) {
  const { page } = j;
  const secret = "stop & go";
  const folder = path.join(j.sandbox.files, "locks");
  const inputs = [1, 2, 3, 4, 5].map((index) => makePdf(path.join(folder, `doc-${index}.pdf`), { text: `Doc ${index}` }));
  await page.locator('[data-sidebar-tool-id="pdf_password"]').first().click();
  const wizard = page.locator('.app-wizard[data-wizard-tool-id="pdf_password"]');
  await chooseFolder(j, wizard, folder);
  await wizard.getByLabel("Password", { exact: true }).fill(secret);
  await wizard.getByLabel("Confirm password").fill(secret);
  await wizard.locator(".app-password-helper", { hasText: "The passwords match." }).waitFor();
  await wizard.getByRole("button", { name: "Next Step" }).click();
  await wizard.getByRole("button", { name: "Lock PDF files" }).click();

  const stopped = await stopWhenHeld(j, wizard, "qpdf");
  assert.equal(await stopped.locator("h2").textContent(), "Stopped early");
  const locked = inputs.filter((file) => qpdfStatus("--requires-password", file) === 0);
  assert.deepEqual(locked, inputs.slice(0, passing), "the files before the held one are locked");
  assert.deepEqual(fs.readdirSync(folder).sort(), inputs.map((file) => path.basename(file)), "no temporary or backup file stays after the stop");

  const { done, requests } = await continueRemaining(j, wizard, stopped, "pdf_password", "qpdf");
  assert.deepEqual(requests[1].inputs, inputs.slice(passing), "the resume sends only the files left");
  // A file locked twice would be skipped as already locked.
  await wizard.locator(".app-results-stat", { hasText: "Updated" }).locator("dd", { hasText: String(inputs.length - passing) }).waitFor();
  assert.equal(await wizard.locator(".app-results-stat", { hasText: "Skipped" }).locator("dd").textContent(), "—");

  expectEachOnce(gate(j, "qpdf").done(), inputs, "PDF");
  assert.deepEqual(fs.readdirSync(folder).sort(), inputs.map((file) => path.basename(file)), "only the locked PDFs are in the folder");
  for (const file of inputs) {
    assert.equal(qpdfStatus("--requires-password", file), 0, `${file} needs a password`);
    assert.equal(qpdfStatus(`--password=${secret}`, "--check", file), 0, `${file} opens with the password`);
  }
  await done.getByRole("button", { name: "Done" }).click();
}

async function editVideos(j) {
  const { page } = j;
  const folder = path.join(j.sandbox.files, "clips");
  const inputs = [1, 2, 3, 4].map((index) => makeMedia(path.join(folder, `clip-${index}.mp4`), { seconds: 1, width: 160, height: 120 }));
  const outputs = inputs.map((file) => file.replace(/\.mp4$/, "-edited.mp4"));
  await page.locator('[data-sidebar-tool-id="video_edit"]').first().click();
  const wizard = page.locator('.app-wizard[data-wizard-tool-id="video_edit"]');
  await chooseFolder(j, wizard, folder);
  // The small template keeps the real ffmpeg runs short.
  await wizard.locator('[data-action="edit-template"][data-value="builtin-email"]').click();
  await wizard.locator('[data-action="edit-template"][data-value="builtin-email"][aria-pressed="true"]').waitFor();
  await wizard.getByRole("button", { name: "Next Step" }).click();
  await wizard.getByRole("button", { name: "Edit video files", exact: true }).click();

  const stopped = await stopWhenHeld(j, wizard, "ffmpeg");
  assert.equal(await stopped.locator("h2").textContent(), "Process cancelled");
  assert.deepEqual(
    outputs.map((file) => fs.existsSync(file)),
    outputs.map((_, index) => index < passing),
    "the edits before the held one are saved, nothing of the held one",
  );

  const { done, requests } = await continueRemaining(j, wizard, stopped, "video_edit", "ffmpeg");
  assert.deepEqual(requests[1].inputs, inputs.slice(passing), "the resume sends only the clips left");
  assert.equal(requests[1].options.operations, requests[0].options.operations, "the resume edits with the same sequence");

  expectEachOnce(gate(j, "ffmpeg").done(), inputs, "clip");
  assert.deepEqual(fs.readdirSync(folder).sort(), sorted([...inputs, ...outputs].map((file) => path.basename(file))), "one edit per clip and nothing else");
  for (const file of outputs) {
    const probe = spawnSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file], { encoding: "utf8" });
    assert.ok(probe.status === 0 && Number(probe.stdout) > 0.5, `${file} is a whole clip`);
  }
  await done.getByRole("button", { name: "Done" }).click();
}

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

async function downloadLinks(j) {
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
    await j.waitFor(() => state.held > 0 && fs.existsSync(folder) && fs.readdirSync(folder).some((name) => name.endsWith(".part")), {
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

export default async function journey(j) {
  await lockPdfs(j);
  await editVideos(j);
  await downloadLinks(j);
}
