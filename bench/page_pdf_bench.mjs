// The benchmarks of page_pdf_bench.sh; prints one row per comparison.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { findChromium, loadPlaywright } from "../tests/e2e/lib/harness.mjs";
import { startPageServer, testRoute } from "./page_server.mjs";
import { clickUntilShown, median } from "./page_timing.mjs";

const build = path.resolve(process.argv[2] ?? "build/dev");
const runs = Number(process.env.RUNS ?? 3);
const combineCount = 200;
const overlayCount = 500;
const clicks = 20;

// `count` copies of one small single-page PDF that qpdf wrote, so its cross-reference table is right.
function makeSmallPdfs(folder, count, work) {
  fs.mkdirSync(folder, { recursive: true });
  const raw = path.join(work, "seed-raw.pdf");
  const seed = path.join(work, "seed.pdf");
  fs.writeFileSync(
    raw,
    [
      "%PDF-1.4",
      "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj",
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj",
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >> endobj",
      "4 0 obj << /Length 17 >> stream",
      "0 0 m 100 100 l S",
      "endstream endobj",
      "trailer << /Size 5 /Root 1 0 R >>",
      "%%EOF",
      "",
    ].join("\n"),
  );
  spawnSync("qpdf", ["--warning-exit-0", raw, seed]);
  const files = [];
  for (let index = 0; index < count; index += 1) {
    const file = path.join(folder, `page-${String(index).padStart(4, "0")}.pdf`);
    fs.copyFileSync(seed, file);
    files.push(file);
  }
  return files;
}

async function openCombineWithFolder(page, serverUrl, folder) {
  await page.goto(serverUrl);
  await page.waitForSelector('#app[data-app-state="ready"][data-helpers-setup="ready"]', { state: "attached", timeout: 60000 });
  await testRoute(serverUrl, "POST", "/__test/dialogs", { answers: [folder] });
  await page.locator('[data-sidebar-tool-id="pdf_merge"]').first().click();
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator('.app-entry[data-status="ready"]').waitFor({ timeout: 120000 });
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.locator(".app-merge-order").waitFor();
}

// From Run to the success page; answers the request the page sent.
async function combineFromPage(page, serverUrl, folder) {
  await openCombineWithFolder(page, serverUrl, folder);
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Combine files" }).waitFor();
  const elapsed = await clickUntilShown(page, { button: "Combine files", shown: '[data-results-page="success"]' });
  const calls = await testRoute(serverUrl, "GET", "/__test/calls");
  return { elapsed, request: calls.filter((call) => call.name === "start_job").at(-1).args.request };
}

function invokeCombine(request, env, output) {
  fs.rmSync(output, { force: true });
  const started = performance.now();
  const run = spawnSync(path.join(build, "bin/corvanthel-invoke"), ["--wait-job", "start_job", JSON.stringify({ request: { ...request, output } })], {
    env,
    encoding: "utf8",
    maxBuffer: 64 * 1024 * 1024,
  });
  if (run.status !== 0) {
    throw new Error(`start_job failed: ${run.stderr}`);
  }
  return performance.now() - started;
}

function plainQpdf(files, output) {
  fs.rmSync(output, { force: true });
  const started = performance.now();
  spawnSync("qpdf", ["--warning-exit-0", "--empty", "--pages", ...files.flatMap((file) => [file, "1-z"]), "--", output]);
  return performance.now() - started;
}

// A "Move down" click with the first row selected, to the frame after it.
async function moveDownToPaint(page) {
  await page.getByRole("button", { name: "Rearrange PDFs" }).click();
  await page.locator(".app-merge-row").nth(overlayCount - 1).waitFor({ state: "attached" });
  await page.locator('.app-merge-row[data-index="0"] .app-merge-check').check();
  const times = [];
  for (let index = 0; index < clicks; index += 1) {
    times.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const button = [...document.querySelectorAll('[data-action="merge-move"]')].find((item) => item.textContent.trim() === "Move down");
            const down = performance.now();
            button.click();
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - down), 0));
          }),
      ),
    );
  }
  return median(times);
}

const chromium = findChromium();
if (!chromium) {
  console.error("no chromium program found");
  process.exit(1);
}
const browser = await loadPlaywright().chromium.launch({ executablePath: chromium, args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"] });
const server = await startPageServer(build);
const row = (name, ours, theirs, verdict) =>
  console.log(`${name.padEnd(52)} ${ours.toFixed(1).padStart(10)} ms ${theirs.padStart(34)}  ${verdict}`);
try {
  const work = server.sandbox.tmp;
  const combineFolder = path.join(server.sandbox.files, "combine");
  const files = makeSmallPdfs(combineFolder, combineCount, work);
  const overlayFolder = path.join(server.sandbox.files, "overlay");
  makeSmallPdfs(overlayFolder, overlayCount, work);
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();

  const fromPage = [];
  const fromInvoke = [];
  const fromQpdf = [];
  for (let run = 0; run < runs; run += 1) {
    const { elapsed, request } = await combineFromPage(page, server.url, combineFolder);
    fromPage.push(elapsed);
    fromInvoke.push(invokeCombine(request, server.env, path.join(work, "invoke-out.pdf")));
    fromQpdf.push(plainQpdf(files, path.join(work, "qpdf-out.pdf")));
  }
  const pageMs = median(fromPage);
  const invokeMs = median(fromInvoke);
  row(
    `combining ${combineCount} PDFs from the page`,
    pageMs,
    `invoke ${invokeMs.toFixed(1)} ms, qpdf ${median(fromQpdf).toFixed(1)} ms`,
    `${(pageMs / invokeMs).toFixed(2)}x of invoke (target <= 1.1x)`,
  );

  await openCombineWithFolder(page, server.url, overlayFolder);
  const paint = await moveDownToPaint(page);
  row(`"Move down" with ${overlayCount} rows to the next frame`, paint, "", `target <= 50 ms`);
} finally {
  server.child.kill("SIGTERM");
  await browser.close();
  fs.rmSync(server.sandbox.root, { recursive: true, force: true });
}
