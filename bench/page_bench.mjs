// The page benchmarks of page_bench.sh; prints one row per comparison.
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { findChromium, loadPlaywright } from "../tests/e2e/lib/harness.mjs";
import { startPageServer, testRoute } from "./page_server.mjs";
import { median, keystrokeToPaint, countBarPatchesPerFrame, mostPatchesInOneFrame } from "./page_timing.mjs";
import { makePdf } from "../tests/e2e/kit.mjs";

const build = path.resolve(process.argv[2] ?? "build/dev");
const runs = Number(process.env.RUNS ?? 3);
const keys = 50;
const pdfCount = 2500;
const compressCount = 50;
const progressEvents = 2000;

async function firstLine(child) {
  const [line] = await once(readline.createInterface({ input: child.stdout }), "line");
  return line;
}

async function startStaticServer() {
  const child = spawn("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1"], {
    cwd: path.join(build, "src/page_host/web-dist"),
    stdio: ["ignore", "pipe", "ignore"],
  });
  const line = await firstLine(child);
  const port = /port (\d+)/.exec(line)?.[1];
  return { child, url: `http://127.0.0.1:${port}/index.html` };
}

async function timeNavigation(context, url, waitFor) {
  const page = await context.newPage();
  const started = performance.now();
  await page.goto(url, { waitUntil: waitFor === "load" ? "load" : "commit" });
  if (waitFor === "ready") {
    await page.waitForSelector('#app[data-app-state="ready"]', { state: "attached" });
  }
  const elapsed = performance.now() - started;
  await page.close();
  return elapsed;
}

// From choosing a folder of small PDFs to its ready row, and from expanding that row to the
// frame after it; the core's own scan of the same folder through the headless host beside it.
async function folderScan(page, serverUrl, folder) {
  const origin = new URL(serverUrl).origin;
  const token = new URL(serverUrl).searchParams.get("token");
  await fetch(`${origin}/__test/dialogs`, {
    method: "POST",
    headers: { "X-Corvanthel-Token": token, "Content-Type": "application/json" },
    body: JSON.stringify({ answers: [folder] }),
  });
  await page.locator('[data-sidebar-tool-id="pdf_compress"]').first().click();
  const started = performance.now();
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  const ready = performance.now() - started;
  const expand = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const button = document.querySelector('[data-action="toggle-input-folder"]');
        const down = performance.now();
        button.click();
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - down), 0));
      }),
  );
  return { ready, expand, rows: await page.locator(".app-entry-files li").count() };
}

// From Run to the success page for a folder of PDFs; answers the request the page sent.
async function compressFromPage(page, serverUrl, folder) {
  await testRoute(serverUrl, "POST", "/__test/dialogs", { answers: [folder] });
  await page.locator('[data-sidebar-tool-id="pdf_compress"]').first().click();
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Next Step" }).click();
  const started = performance.now();
  await page.getByRole("button", { name: "Make files smaller" }).click();
  await page.locator('[data-results-page="success"]').waitFor({ timeout: 600000 });
  const elapsed = performance.now() - started;
  const calls = await testRoute(serverUrl, "GET", "/__test/calls");
  const request = calls.filter((call) => call.name === "start_job").at(-1).args.request;
  return { elapsed, request };
}

function invokeCompress(request, env) {
  const started = performance.now();
  const run = spawnSync(path.join(build, "bin/corvanthel-invoke"), ["--wait-job", "start_job", JSON.stringify({ request })], {
    env,
    encoding: "utf8",
    maxBuffer: 64 * 1024 * 1024,
  });
  if (run.status !== 0) {
    throw new Error(`start_job failed: ${run.stderr}`);
  }
  return performance.now() - started;
}

// Progress events as fast as the server sends them: the most patches of the running card in one
// frame, and the main thread's task time per event.
async function progressFlood(page, serverUrl) {
  await page.locator('[data-sidebar-tool-id="pdf_compress"]').first().click();
  const snapshot = (index) => ({
    tool_id: "pdf_compress",
    state: "running",
    progress: index / progressEvents,
    message: "",
    completed_files: Math.floor(index / 200),
    total_files: 10,
    current_file: `/f/doc-${index}.pdf`,
    current_file_progress: (index % 100) / 100,
  });
  await testRoute(serverUrl, "POST", "/__test/emit", { event: "job-progress", payload: snapshot(0) });
  await page.locator('[data-progress-field="batch-bar"]').waitFor({ state: "attached" });
  await countBarPatchesPerFrame(page);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const taskTime = async () => (await cdp.send("Performance.getMetrics")).metrics.find((item) => item.name === "TaskDuration").value;
  const before = await taskTime();
  for (let index = 1; index <= progressEvents; index += 8) {
    await Promise.all(
      Array.from({ length: Math.min(8, progressEvents - index + 1) }, (_, offset) =>
        testRoute(serverUrl, "POST", "/__test/emit", { event: "job-progress", payload: snapshot(index + offset) }),
      ),
    );
  }
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const after = await taskTime();
  const most = await mostPatchesInOneFrame(page);
  return { most, perEvent: ((after - before) * 1000) / progressEvents };
}

function invokeScan(folder, env) {
  const started = performance.now();
  const run = spawnSync(
    path.join(build, "bin/corvanthel-invoke"),
    ["scan_tool_input", JSON.stringify({ toolId: "pdf_compress", path: folder, fileOrdering: "filename_asc", inputRole: null })],
    { env, encoding: "utf8", maxBuffer: 64 * 1024 * 1024 },
  );
  if (run.status !== 0) {
    throw new Error(`scan_tool_input failed: ${run.stderr}`);
  }
  return performance.now() - started;
}

function makeSmallPdfs(folder, count) {
  fs.mkdirSync(folder, { recursive: true });
  for (let index = 0; index < count; index += 1) {
    fs.writeFileSync(path.join(folder, `doc-${String(index).padStart(4, "0")}.pdf`), "%PDF-1.4\n%%EOF\n");
  }
}

const chromium = findChromium();
if (!chromium) {
  console.error("no chromium program found");
  process.exit(1);
}
const browser = await loadPlaywright().chromium.launch({ executablePath: chromium, args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"] });
const pageServer = await startPageServer(build);
const staticServer = await startStaticServer();
try {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const ours = [];
  const plain = [];
  await timeNavigation(context, pageServer.url, "ready");
  for (let run = 0; run < runs; run += 1) {
    ours.push(await timeNavigation(context, pageServer.url, "ready"));
    plain.push(await timeNavigation(context, staticServer.url, "load"));
  }
  const page = await context.newPage();
  await page.goto(pageServer.url);
  await page.waitForSelector('#app[data-app-state="ready"]', { state: "attached" });
  await page.evaluate(() => {
    const input = document.createElement("input");
    input.id = "bench-plain";
    input.setAttribute("aria-label", "plain");
    document.body.append(input);
  });
  const search = await keystrokeToPaint(page, "#tool-search", keys);
  const baseline = await keystrokeToPaint(page, "#bench-plain", keys);

  const folder = path.join(pageServer.sandbox.files, "many");
  makeSmallPdfs(folder, pdfCount);
  const scans = [];
  const bare = [];
  let expand = [];
  for (let run = 0; run < runs; run += 1) {
    const scanPage = await context.newPage();
    await scanPage.goto(pageServer.url);
    await scanPage.waitForSelector('#app[data-app-state="ready"]', { state: "attached" });
    const timed = await folderScan(scanPage, pageServer.url, folder);
    if (timed.rows !== pdfCount) {
      throw new Error(`the expanded row lists ${timed.rows} files, not ${pdfCount}`);
    }
    scans.push(timed.ready);
    expand.push(timed.expand);
    await scanPage.close();
    bare.push(invokeScan(folder, pageServer.env));
  }

  const compressFolder = path.join(pageServer.sandbox.files, "compress");
  for (let index = 0; index < compressCount; index += 1) {
    makePdf(path.join(compressFolder, `doc-${String(index).padStart(2, "0")}.pdf`));
  }
  const compressPage = await context.newPage();
  await compressPage.goto(pageServer.url);
  await compressPage.waitForSelector('#app[data-app-state="ready"][data-helpers-setup="ready"]', { state: "attached" });
  const fromPage = await compressFromPage(compressPage, pageServer.url, compressFolder);
  await compressPage.close();
  const bareCompress = invokeCompress(fromPage.request, pageServer.env);

  const floodPage = await context.newPage();
  await floodPage.goto(pageServer.url);
  await floodPage.waitForSelector('#app[data-app-state="ready"]', { state: "attached" });
  const flood = await progressFlood(floodPage, pageServer.url);
  await floodPage.close();

  const row = (name, value, against, verdict) =>
    console.log(`${name.padEnd(34)} ${value.toFixed(1).padStart(8)} ms   baseline ${against.toFixed(1).padStart(8)} ms   ${verdict}`);
  const navigation = median(ours);
  const load = median(plain);
  row("navigation to ready (median)", navigation, load, `${(navigation / load).toFixed(2)}x (target <= 1.5x)`);
  row(`search keystroke to paint (${keys})`, search, baseline, `+${(search - baseline).toFixed(1)} ms (target <= 16 ms)`);
  const scan = median(scans);
  const invoked = median(bare);
  row(`folder of ${pdfCount} PDFs to ready row`, scan, invoked, `${(scan / invoked).toFixed(2)}x (target <= 1.5x)`);
  console.log(`${"expanding that row to paint".padEnd(34)} ${median(expand).toFixed(1).padStart(8)} ms   (target <= 100 ms)`);
  row(`pdf_compress of ${compressCount} PDFs from the page`, fromPage.elapsed, bareCompress, `${(fromPage.elapsed / bareCompress).toFixed(2)}x (target <= 1.05x)`);
  console.log(
    `${`${progressEvents} progress events`.padEnd(34)} ${flood.perEvent.toFixed(3).padStart(8)} ms/event   most patches in a frame ${flood.most} (targets < 0.05 ms, <= 1)`,
  );
} finally {
  pageServer.child.kill("SIGTERM");
  staticServer.child.kill("SIGTERM");
  await browser.close();
  fs.rmSync(pageServer.sandbox.root, { recursive: true, force: true });
}
