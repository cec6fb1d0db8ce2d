// The media page benchmarks of page_media_bench.sh; prints one row per comparison.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { findChromium, loadPlaywright, makeSandbox } from "../tests/e2e/lib/harness.mjs";
import { startPageServer, testRoute } from "./page_server.mjs";
import { median } from "./page_timing.mjs";

const build = path.resolve(process.argv[2] ?? "build/dev");
const edits = 40;
const changes = 20;
const ffmpeg = spawnSync("sh", ["-c", "command -v ffmpeg"], { encoding: "utf8" }).stdout.trim();

// A spy ffmpeg that writes its arguments (NUL-separated) and runs the real one; ffprobe beside it.
function writeSpy(folder, argsFile) {
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(
    path.join(folder, "ffmpeg"),
    `#!/bin/sh\nfor arg in "$@"; do printf '%s\\0' "$arg"; done > '${argsFile}'\nexec '${ffmpeg}' "$@"\n`,
    { mode: 0o755 },
  );
  const ffprobe = spawnSync("sh", ["-c", "command -v ffprobe"], { encoding: "utf8" }).stdout.trim();
  fs.symlinkSync(ffprobe, path.join(folder, "ffprobe"));
}

async function convertFromPage(page, serverUrl, folder) {
  await testRoute(serverUrl, "POST", "/__test/dialogs", { answers: [folder] });
  await page.locator('[data-sidebar-tool-id="video_convert"]').first().click();
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Next Step" }).click();
  const started = performance.now();
  await page.getByRole("button", { name: "Convert video files", exact: true }).click();
  await page.locator('[data-results-page="success"]').waitFor({ timeout: 600000 });
  const elapsed = performance.now() - started;
  const calls = await testRoute(serverUrl, "GET", "/__test/calls");
  return { elapsed, request: calls.filter((call) => call.name === "start_job").at(-1).args.request };
}

function timed(program, args, env) {
  const started = performance.now();
  const run = spawnSync(program, args, { env, encoding: "utf8", stdio: ["ignore", "ignore", "pipe"], maxBuffer: 64 * 1024 * 1024 });
  if (run.status !== 0) {
    throw new Error(`${path.basename(program)} failed: ${run.stderr}`);
  }
  return performance.now() - started;
}

// From a Move down in the sequence overlay to the frame after the render, median of many.
async function overlayChangeToPaint(page) {
  await page.locator('[data-sidebar-tool-id="video_edit"]').first().click();
  await page.evaluate(() => {
    window.__changeTimes = [];
    document.addEventListener(
      "click",
      (event) => {
        if (event.target instanceof Element && event.target.closest('[data-action="edit-move-down"]')) {
          const down = performance.now();
          requestAnimationFrame(() => setTimeout(() => window.__changeTimes.push(performance.now() - down), 0));
        }
      },
      true,
    );
  });
}

const chromium = findChromium();
if (!chromium) {
  console.error("no chromium program found");
  process.exit(1);
}
const sandbox = makeSandbox();
const argsFile = path.join(sandbox.root, "ffmpeg-args");
const spyFolder = path.join(sandbox.root, "spy");
writeSpy(spyFolder, argsFile);
const browser = await loadPlaywright().chromium.launch({ executablePath: chromium, args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"] });
const server = await startPageServer(build, { sandbox, pathFirst: [spyFolder] });
try {
  const folder = path.join(sandbox.files, "clips");
  fs.mkdirSync(folder, { recursive: true });
  const clip = path.join(folder, "clip.mp4");
  timed(ffmpeg, ["-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=30", "-f", "lavfi", "-i", "sine=frequency=440:duration=30", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", clip], process.env);

  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.url);
  await page.waitForSelector('#app[data-app-state="ready"][data-helpers-setup="ready"]', { state: "attached", timeout: 60000 });
  const fromPage = await convertFromPage(page, server.url, folder);
  const caught = fs.readFileSync(argsFile, "utf8").split("\0").slice(0, -1);
  const viaInvoke = timed(path.join(build, "bin/corvanthel-invoke"), ["--wait-job", "start_job", JSON.stringify({ request: fromPage.request })], server.env);
  const output = caught.at(-1);
  fs.rmSync(output, { force: true });
  const bare = timed(ffmpeg, caught, process.env);

  const editPage = await context.newPage();
  await editPage.goto(server.url);
  await editPage.waitForSelector('#app[data-app-state="ready"]', { state: "attached" });
  await overlayChangeToPaint(editPage);
  await testRoute(server.url, "POST", "/__test/dialogs", { answers: [folder] });
  await editPage.getByRole("button", { name: "Select Folder" }).click();
  await editPage.locator('.app-entry[data-status="ready"]').waitFor();
  await editPage.getByRole("button", { name: "Next Step" }).click();
  const opened = editPage.locator('[data-action="edit-open-sequence"]');
  await opened.click();
  const overlay = editPage.getByRole("dialog", { name: "Build your edit sequence" });
  const trim = overlay.locator('.app-catalog-tile[data-value="trim"]').first();
  while ((await overlay.locator(".app-edit-card").count()) < edits) {
    await trim.click();
  }
  for (let index = 0; index < changes; index += 1) {
    await overlay.locator(`[data-action="edit-move-down"][data-index="${index}"]`).click();
    await editPage.waitForFunction((count) => window.__changeTimes.length === count, index + 1);
  }
  const paint = median(await editPage.evaluate(() => window.__changeTimes));

  const row = (name, value, against, verdict) =>
    console.log(`${name.padEnd(40)} ${value.toFixed(1).padStart(9)} ms   baseline ${against.toFixed(1).padStart(9)} ms   ${verdict}`);
  row("30 s 720p mp4_balanced from the page", fromPage.elapsed, bare, `${(fromPage.elapsed / bare).toFixed(3)}x of bare ffmpeg (target <= 1.05x)`);
  row("same request, invoke --wait-job", viaInvoke, bare, `${(viaInvoke / bare).toFixed(3)}x of bare ffmpeg`);
  console.log(`${`${edits} edits: change to next frame`.padEnd(40)} ${paint.toFixed(1).padStart(9)} ms   (median of ${changes}; target <= 50 ms)`);
} finally {
  server.child.kill("SIGTERM");
  await browser.close();
  fs.rmSync(sandbox.root, { recursive: true, force: true });
}
