// The benchmark of page_events_bench.sh: "job-progress" events sent to the page as fast as the
// page server takes them, for one build or two side by side (rounds interleaved).
import fs from "node:fs";
import path from "node:path";
import { findChromium, loadPlaywright } from "../tests/e2e/lib/harness.mjs";
import { startPageServer, testRoute } from "./page_server.mjs";
import { median, countBarPatchesPerFrame, mostPatchesInOneFrame } from "./page_timing.mjs";

const builds = process.argv.slice(2).map((build) => path.resolve(build));
if (builds.length === 0) {
  builds.push(path.resolve("build/dev"));
}
const rounds = Number(process.env.ROUNDS ?? 3);
const progressEvents = 2000;
const concurrent = 8;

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

// The main thread's task and script time per event, the stream messages the page took, and the
// most patches of the running card in one frame.
async function flood(context, build) {
  const server = await startPageServer(build);
  const page = await context.newPage();
  try {
    await page.addInitScript(() => {
      window.__streamMessages = 0;
      const Original = window.EventSource;
      window.EventSource = class extends Original {
        constructor(...args) {
          super(...args);
          this.addEventListener("message", () => (window.__streamMessages += 1));
        }
      };
    });
    await page.goto(server.url);
    await page.waitForSelector('#app[data-app-state="ready"]', { state: "attached" });
    await page.locator('[data-sidebar-tool-id="pdf_compress"]').first().click();
    await testRoute(server.url, "POST", "/__test/emit", { event: "job-progress", payload: snapshot(0) });
    await page.locator('[data-progress-field="batch-bar"]').waitFor({ state: "attached" });
    await countBarPatchesPerFrame(page);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    const metrics = async () => {
      const list = (await cdp.send("Performance.getMetrics")).metrics;
      const value = (name) => list.find((item) => item.name === name).value;
      return { task: value("TaskDuration"), script: value("ScriptDuration") };
    };
    const messagesBefore = await page.evaluate(() => window.__streamMessages);
    const before = await metrics();
    for (let index = 1; index <= progressEvents; index += concurrent) {
      await Promise.all(
        Array.from({ length: Math.min(concurrent, progressEvents - index + 1) }, (_, offset) =>
          testRoute(server.url, "POST", "/__test/emit", { event: "job-progress", payload: snapshot(index + offset) }),
        ),
      );
    }
    // The last event reached the card.
    await page.waitForFunction(
      () => document.querySelector('[data-progress-field="batch-bar-container"]')?.getAttribute("aria-valuenow") === "100",
      undefined,
      { timeout: 120000 },
    );
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const after = await metrics();
    return {
      task: ((after.task - before.task) * 1000) / progressEvents,
      script: ((after.script - before.script) * 1000) / progressEvents,
      messages: (await page.evaluate(() => window.__streamMessages)) - messagesBefore,
      most: await mostPatchesInOneFrame(page),
    };
  } finally {
    await page.close();
    server.child.kill("SIGTERM");
    fs.rmSync(server.sandbox.root, { recursive: true, force: true });
  }
}

const chromium = findChromium();
if (!chromium) {
  console.error("no chromium program found");
  process.exit(1);
}
const browser = await loadPlaywright().chromium.launch({ executablePath: chromium, args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"] });
try {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const results = builds.map(() => []);
  await flood(context, builds[0]);  // warms the browser and the page build
  for (let round = 0; round < rounds; round += 1) {
    for (const [index, build] of builds.entries()) {
      results[index].push(await flood(context, build));
    }
  }
  for (const [index, build] of builds.entries()) {
    const of = (key) => median(results[index].map((item) => item[key]));
    console.log(
      `${build}\n  ${progressEvents} progress events: ${of("task").toFixed(3)} ms main-thread task time/event ` +
        `(script ${of("script").toFixed(3)} ms), ${of("messages")} stream messages, most patches in a frame ${of("most")} ` +
        `(target <= 0.1 ms/event)`,
    );
  }
  if (builds.length === 2) {
    const task = (index) => median(results[index].map((item) => item.task));
    console.log(`task time per event, first build / second build: ${(task(0) / task(1)).toFixed(2)}x`);
  }
} finally {
  await browser.close();
}
