// The benchmarks of page_housekeeping_bench.sh; prints one row per comparison.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { findChromium, loadPlaywright } from "../tests/e2e/lib/harness.mjs";
import { startPageServer, testRoute } from "./page_server.mjs";
import { clickUntilShown, median } from "./page_timing.mjs";

const build = path.resolve(process.argv[2] ?? "build/dev");
const runs = Number(process.env.RUNS ?? 3);
const fileCount = 20000;
const planGroups = 10000;
const scopeChanges = 10;

// Four folders of small files: every fourth file has a copy in another folder, one in ten a
// same-size file with other bytes, the rest are unique.
function makeTree(root) {
  const tops = ["a", "b", "c", "d"].map((name) => path.join(root, name));
  for (const top of tops) {
    for (let sub = 0; sub < 20; sub += 1) {
      fs.mkdirSync(path.join(top, `sub-${sub}`), { recursive: true });
    }
  }
  const place = (index) => path.join(tops[index % 4], `sub-${index % 20}`, `file-${index}.bin`);
  for (let index = 0; index < fileCount; index += 1) {
    const size = 1024 + ((index * 37) % 7000);
    let body;
    if (index % 4 === 1) {
      body = Buffer.alloc(1024 + (((index - 1) * 37) % 7000), `copy-${index - 1}`);
    } else if (index % 10 === 3) {
      body = Buffer.alloc(size, `other-${index}`);
    } else {
      body = Buffer.alloc(size, `unique-${index}`);
    }
    fs.writeFileSync(place(index), body);
  }
  return tops;
}

async function scanFromPage(page, serverUrl, tops) {
  await page.locator('[data-sidebar-tool-id="duplicate_file_finder"]').first().click();
  for (const [index, top] of tops.entries()) {
    const more = page.getByRole("button", { name: "Add more folders" });
    if (index > 0 && (await more.count()) > 0) {
      await more.click();
    }
    await testRoute(serverUrl, "POST", "/__test/dialogs", { answers: [top] });
    await page.getByRole("button", { name: "Select Folder" }).click();
    await page.locator(".app-entry[data-status='ready']").nth(index).waitFor();
  }
  const elapsed = await clickUntilShown(page, { button: "Next Step", shown: ".app-tool-outcome" });
  const calls = await testRoute(serverUrl, "GET", "/__test/calls");
  return { elapsed, request: calls.filter((call) => call.name === "start_job").at(-1).args.request };
}

function timed(program, args, env) {
  const started = performance.now();
  const run = spawnSync(program, args, { env, encoding: "utf8", maxBuffer: 256 * 1024 * 1024 });
  if (run.status !== 0 && program !== "jdupes") {
    throw new Error(`${program} failed: ${run.stderr}`);
  }
  return performance.now() - started;
}

// A scan result of many groups sent as the job's end; then scope changes on the clean-up step,
// each from its click to the frame after it.
async function scopeChangeToPaint(page, serverUrl) {
  await page.locator('[data-sidebar-tool-id="duplicate_file_finder"]').first().click();
  const groups = Array.from({ length: planGroups }, (_, index) => ({
    files: [
      { path: `/data/a/photo-${index}.jpg`, size_bytes: 2048 + index, modified_ms: 1000, extension: "jpg" },
      { path: `/data/b/photo-${index}.jpg`, size_bytes: 2048 + index, modified_ms: 2000, extension: "jpg" },
      { path: `/data/c/photo-${index}.txt`, size_bytes: 2048 + index, modified_ms: 3000, extension: "txt" },
    ],
  }));
  const result = {
    ok: true,
    cancelled: false,
    message: "",
    summary: "",
    output_path: "",
    output_count: 0,
    bytes_before: 0,
    bytes_after: 0,
    duplicate_finder: { duplicate_group_count: planGroups, duplicate_files_affected: 2 * planGroups, bytes_reclaimable: 1, scan_groups: groups },
  };
  await testRoute(serverUrl, "POST", "/__test/emit", {
    event: "job-complete",
    payload: { job_id: 1, tool_id: "duplicate_file_finder", state: "finished", progress: 1, message: "", result },
  });
  await page.getByRole("heading", { name: "Duplicates found" }).waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.locator('[data-wizard-step="destination"]').waitFor();
  const times = [];
  for (let index = 0; index < scopeChanges; index += 1) {
    const scope = index % 2 === 0 ? "images" : "all";
    await page.evaluate(() => {
      window.__scopeTime = null;
      document.addEventListener(
        "click",
        () => {
          const down = performance.now();
          requestAnimationFrame(() => setTimeout(() => (window.__scopeTime = performance.now() - down), 0));
        },
        { capture: true, once: true },
      );
    });
    await page.locator(`[data-action="choose-duplicate-scope"][data-scope="${scope}"]`).click();
    await page.waitForFunction(() => window.__scopeTime !== null);
    times.push(await page.evaluate(() => window.__scopeTime));
  }
  return median(times);
}

const chromium = findChromium();
if (!chromium) {
  throw new Error("no chromium program found");
}
const browser = await loadPlaywright().chromium.launch({ executablePath: chromium, headless: true, args: ["--no-sandbox", "--disable-gpu"] });
const pageServer = await startPageServer(build);
try {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const tops = makeTree(path.join(pageServer.sandbox.files, "tree"));
  const fromPage = [];
  const invoked = [];
  const jdupes = [];
  for (let run = 0; run < runs; run += 1) {
    const page = await context.newPage();
    await page.goto(pageServer.url);
    await page.waitForSelector('#app[data-app-state="ready"]', { state: "attached" });
    const scanned = await scanFromPage(page, pageServer.url, tops);
    fromPage.push(scanned.elapsed);
    await page.close();
    await testRoute(pageServer.url, "POST", "/__shell/call", { kind: "invoke", name: "clear_job", args: {} });
    invoked.push(timed(path.join(build, "bin/corvanthel-invoke"), ["--wait-job", "start_job", JSON.stringify({ request: scanned.request })], pageServer.env));
    jdupes.push(timed("jdupes", ["-r", "-q", ...tops], pageServer.env));
  }
  const scopePage = await context.newPage();
  await scopePage.goto(pageServer.url);
  await scopePage.waitForSelector('#app[data-app-state="ready"]', { state: "attached" });
  const scope = await scopeChangeToPaint(scopePage, pageServer.url);

  const row = (name, value, against, verdict) =>
    console.log(`${name.padEnd(40)} ${value.toFixed(1).padStart(8)} ms   baseline ${against.toFixed(1).padStart(8)} ms   ${verdict}`);
  const page = median(fromPage);
  const bare = median(invoked);
  row(`duplicate scan of ${fileCount} files, page`, page, bare, `${(page / bare).toFixed(2)}x corvanthel-invoke (target <= 1.1x)`);
  row("the same folders, jdupes -r", median(jdupes), bare, `${(median(jdupes) / bare).toFixed(2)}x corvanthel-invoke`);
  console.log(`${`scope change to paint (${planGroups} groups)`.padEnd(40)} ${scope.toFixed(1).padStart(8)} ms   (target <= 100 ms)`);
} finally {
  pageServer.child.kill("SIGTERM");
  await browser.close();
  fs.rmSync(pageServer.sandbox.root, { recursive: true, force: true });
}
