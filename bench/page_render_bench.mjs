// The render figures of page_render_bench.sh for one or more page builds, taking turns in one run:
// navigation to ready against the plain load of the same build (NAVIGATIONS of each a round), a search keystroke to paint
// against a plain input, a folder of 2,500 PDFs to its ready row against scan_tool_input, and
// expanding that row and opening the edit sequence overlay to the frame after.
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { findChromium, loadPlaywright } from "../tests/e2e/lib/harness.mjs";
import { startPageServer, testRoute } from "./page_server.mjs";
import { median, keystrokeToPaint } from "./page_timing.mjs";

const builds = process.argv.slice(2).map((build) => path.resolve(build));
const rounds = Number(process.env.RUNS ?? 3);
// Navigations a round, each build's taking turns with its plain load.
const navigations = Number(process.env.NAVIGATIONS ?? 5);
const keys = 30;
const pdfCount = 2500;
const opens = 5;

async function startStaticServer(build) {
  const child = spawn("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1"], {
    cwd: path.join(build, "src/page_host/web-dist"),
    stdio: ["ignore", "pipe", "ignore"],
  });
  const [line] = await once(readline.createInterface({ input: child.stdout }), "line");
  return { child, url: `http://127.0.0.1:${/port (\d+)/.exec(line)?.[1]}/index.html` };
}

// One navigation, timed by the driver and by the page's own clock from the navigation's start: to
// the ready mark for the page's host, to the end of the load event for the plain load.
async function timeNavigation(context, url, waitFor) {
  const page = await context.newPage();
  await page.addInitScript(() => {
    const observer = new MutationObserver(() => {
      if (document.querySelector('#app[data-app-state="ready"]')) {
        observer.disconnect();
        window.__readyAt = performance.now();
      }
    });
    observer.observe(document, { subtree: true, childList: true, attributes: true });
  });
  const started = performance.now();
  await page.goto(url, { waitUntil: waitFor === "load" ? "load" : "commit" });
  if (waitFor === "ready") {
    await page.waitForSelector('#app[data-app-state="ready"]', { state: "attached" });
  }
  const elapsed = performance.now() - started;
  const inPage = await page.evaluate(async (mark) => {
    if (mark === "ready") return window.__readyAt;
    const entry = () => performance.getEntriesByType("navigation")[0];
    while (!(entry()?.loadEventEnd > 0)) await new Promise((resolve) => setTimeout(resolve, 5));
    return entry().loadEventEnd;
  }, waitFor);
  await page.close();
  return { elapsed, inPage };
}

async function readyPage(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('#app[data-app-state="ready"]', { state: "attached" });
  return page;
}

// From a click on the element to the frame after it.
const clickToPaint = (page, selector) =>
  page.evaluate(
    (target) =>
      new Promise((resolve) => {
        const down = performance.now();
        document.querySelector(target).click();
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - down), 0));
      }),
    selector,
  );

async function keystrokes(context, url) {
  const page = await readyPage(context, url);
  await page.evaluate(() => {
    const input = document.createElement("input");
    input.id = "bench-plain";
    input.setAttribute("aria-label", "plain");
    document.body.append(input);
  });
  const search = await keystrokeToPaint(page, "#tool-search", keys);
  const plain = await keystrokeToPaint(page, "#bench-plain", keys);
  await page.close();
  return { search, plain };
}

async function folderScan(context, server, folder) {
  const page = await readyPage(context, server.url);
  await testRoute(server.url, "POST", "/__test/dialogs", { answers: [folder] });
  await page.locator('[data-sidebar-tool-id="pdf_compress"]').first().click();
  // The page's own marks: from its click event to the frame after the ready row is drawn, without
  // the driver's checks before a click and its polling after.
  await page.evaluate(() => {
    const marks = (window.__readyMarks = {});
    document.addEventListener("click", () => void (marks.click = performance.now()), { capture: true, once: true });
    const observer = new MutationObserver(() => {
      if (document.querySelector('.app-entry[data-status="ready"]')) {
        observer.disconnect();
        requestAnimationFrame(() => setTimeout(() => void (marks.painted = performance.now()), 0));
      }
    });
    observer.observe(document.getElementById("app"), { subtree: true, childList: true, attributes: true });
  });
  const started = performance.now();
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  const ready = performance.now() - started;
  await page.waitForFunction(() => window.__readyMarks.painted !== undefined);
  const readyInPage = await page.evaluate(() => window.__readyMarks.painted - window.__readyMarks.click);
  const expand = await clickToPaint(page, '[data-action="toggle-input-folder"]');
  // A list that draws only the rows on screen tells the size of the whole on each row.
  const setSize = await page.locator(".app-entry-files li").first().getAttribute("aria-setsize");
  const rows = setSize === null ? await page.locator(".app-entry-files li").count() : Number(setSize);
  await page.close();
  if (rows !== pdfCount) {
    throw new Error(`the expanded row lists ${rows} files, not ${pdfCount}`);
  }
  const scanStarted = performance.now();
  const run = spawnSync(
    path.join(server.build, "bin/corvanthel-invoke"),
    ["scan_tool_input", JSON.stringify({ toolId: "pdf_compress", path: folder, fileOrdering: "filename_asc", inputRole: null })],
    { env: server.env, encoding: "utf8", maxBuffer: 64 * 1024 * 1024 },
  );
  if (run.status !== 0) {
    throw new Error(`scan_tool_input failed: ${run.stderr}`);
  }
  return { ready, readyInPage, expand, invoked: performance.now() - scanStarted };
}

async function overlayOpen(context, server, folder) {
  const page = await readyPage(context, server.url);
  await testRoute(server.url, "POST", "/__test/dialogs", { answers: [folder] });
  await page.locator('[data-sidebar-tool-id="video_edit"]').first().click();
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  const times = [];
  for (let index = 0; index < opens; index += 1) {
    await page.locator('[data-action="edit-open-sequence"]').waitFor();
    times.push(await clickToPaint(page, '[data-action="edit-open-sequence"]'));
    await page.getByRole("dialog", { name: "Build your edit sequence" }).waitFor();
    await page.locator('[data-action="edit-cancel-sequence"]').click();
  }
  await page.close();
  return median(times);
}

const chromium = findChromium();
if (!chromium || builds.length === 0) {
  console.error(chromium ? "usage: page_render_bench.mjs BUILD_DIR..." : "no chromium program found");
  process.exit(1);
}
const browser = await loadPlaywright().chromium.launch({ executablePath: chromium, args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"] });
const servers = [];
try {
  for (const build of builds) {
    const server = { ...(await startPageServer(build)), build, static: await startStaticServer(build), figures: [], navigations: [] };
    const pdfs = path.join(server.sandbox.files, "many");
    fs.mkdirSync(pdfs, { recursive: true });
    for (let index = 0; index < pdfCount; index += 1) {
      fs.writeFileSync(path.join(pdfs, `doc-${String(index).padStart(4, "0")}.pdf`), "%PDF-1.4\n%%EOF\n");
    }
    const clips = path.join(server.sandbox.files, "clips");
    fs.mkdirSync(clips, { recursive: true });
    spawnSync("ffmpeg", ["-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10:duration=1", "-c:v", "libx264", "-preset", "ultrafast", path.join(clips, "clip.mp4")]);
    Object.assign(server, { pdfs, clips });
    servers.push(server);
  }
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  for (const server of servers) {
    await timeNavigation(context, server.url, "ready");
  }
  for (let round = 0; round < rounds; round += 1) {
    for (let turn = 0; turn < navigations; turn += 1) {
      for (const server of servers) {
        const navigation = await timeNavigation(context, server.url, "ready");
        const load = await timeNavigation(context, server.static.url, "load");
        server.navigations.push({ navigation: navigation.elapsed, load: load.elapsed, navigationInPage: navigation.inPage, loadInPage: load.inPage });
      }
    }
    for (const server of servers) {
      const keyed = await keystrokes(context, server.url);
      const scan = await folderScan(context, server, server.pdfs);
      const open = await overlayOpen(context, server, server.clips);
      server.figures.push({ ...keyed, ...scan, open });
    }
  }
  const of = (server, name) => median((name in server.navigations[0] ? server.navigations : server.figures).map((figure) => figure[name]));
  const columns = (cells) => console.log(cells.map((cell, index) => String(cell).padEnd(index === 0 ? 40 : 26)).join(" | "));
  columns(["median of " + rounds + " rounds", ...servers.map((server) => server.build)]);
  const fixed = (value) => value.toFixed(1);
  columns([`navigation to ready / plain load (ms, ${rounds * navigations})`, ...servers.map((s) => `${fixed(of(s, "navigation"))} / ${fixed(of(s, "load"))} = ${(of(s, "navigation") / of(s, "load")).toFixed(2)}x`)]);
  columns(["  the same, by the page's own clock", ...servers.map((s) => `${fixed(of(s, "navigationInPage"))} / ${fixed(of(s, "loadInPage"))} = ${(of(s, "navigationInPage") / of(s, "loadInPage")).toFixed(2)}x`)]);
  columns([`search keystroke / plain input (ms, ${keys})`, ...servers.map((s) => `${fixed(of(s, "search"))} / ${fixed(of(s, "plain"))} = +${fixed(of(s, "search") - of(s, "plain"))}`)]);
  columns([`${pdfCount} PDFs ready row / scan_tool_input`, ...servers.map((s) => `${fixed(of(s, "ready"))} / ${fixed(of(s, "invoked"))} = ${(of(s, "ready") / of(s, "invoked")).toFixed(2)}x`)]);
  columns(["  the same, by the page's own marks", ...servers.map((s) => `${fixed(of(s, "readyInPage"))} / ${fixed(of(s, "invoked"))} = ${(of(s, "readyInPage") / of(s, "invoked")).toFixed(2)}x`)]);
  columns(["expanding that row to paint (ms)", ...servers.map((s) => fixed(of(s, "expand")))]);
  columns([`sequence overlay open to paint (ms, ${opens})`, ...servers.map((s) => fixed(of(s, "open")))]);
  console.log("targets: navigation <= 1.2x; keystroke <= +16 ms; row <= 1.5x; expansion <= 100 ms; overlay <= 150 ms");
} finally {
  for (const server of servers) {
    server.child.kill("SIGTERM");
    server.static.child.kill("SIGTERM");
    fs.rmSync(server.sandbox.root, { recursive: true, force: true });
  }
  await browser.close();
}
