// The page benchmarks of page_bench.sh; prints one row per comparison.
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { findChromium, loadPlaywright, makeSandbox } from "../tests/e2e/lib/harness.mjs";

const build = path.resolve(process.argv[2] ?? "build/dev");
const runs = Number(process.env.RUNS ?? 3);
const keys = 50;
const pdfCount = 2500;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function firstLine(child) {
  const [line] = await once(readline.createInterface({ input: child.stdout }), "line");
  return line;
}

async function startPageServer() {
  const sandbox = makeSandbox();
  const env = {
    ...process.env,
    HOME: sandbox.home,
    CORVANTHEL_ACTIVITY_DIR: sandbox.data,
    TMPDIR: sandbox.tmp,
    CORVANTHEL_SKIP_TOOLS_DOWNLOAD: "1",
  };
  const child = spawn(path.join(build, "bin/corvanthel-invoke"), ["--serve-http", "127.0.0.1:0"], {
    env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  return { child, url: await firstLine(child), sandbox, env };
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

// From keydown to the frame after it, for each key typed into the element, one key at a time.
async function keystrokeToPaint(page, selector) {
  await page.evaluate(() => {
    window.__keyTimes = [];
    window.__stopKeyTimes?.();
    const listener = () => {
      const down = performance.now();
      requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - down), 0));
    };
    document.addEventListener("keydown", listener, true);
    window.__stopKeyTimes = () => document.removeEventListener("keydown", listener, true);
  });
  await page.focus(selector);
  for (let index = 0; index < keys; index += 1) {
    await page.keyboard.press(index % 2 ? "Backspace" : "p");
    await page.waitForFunction((count) => window.__keyTimes.length === count, index + 1);
  }
  return median(await page.evaluate(() => window.__keyTimes));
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
const pageServer = await startPageServer();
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
  const search = await keystrokeToPaint(page, "#tool-search");
  const baseline = await keystrokeToPaint(page, "#bench-plain");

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
} finally {
  pageServer.child.kill("SIGTERM");
  staticServer.child.kill("SIGTERM");
  await browser.close();
  fs.rmSync(pageServer.sandbox.root, { recursive: true, force: true });
}
