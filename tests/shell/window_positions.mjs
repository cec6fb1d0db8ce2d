// Where the window journey clicks: the same steps on the same PDF in headless Chromium at the
// window's inner size, through the browser journey harness, recording the centre of each control
// and how many answers of the command that step waits on had come by then.
// usage: node window_positions.mjs --invoke CORVANTHEL-INVOKE --pdf FILE --out POSITIONS.json
//        --logs FOLDER [--shots FOLDER] [--roads "pdf audio link"] [--audio FILE] [--link URL]
// Each step: {name, x, y, waitsOn: {command, count, atStart}}: answers of the command since the
// page loaded, when the step was reached and when the road began.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { findChromium, isMainModule, loadPlaywright, runJourney } from "../e2e/lib/harness.mjs";

// The window's inner size.
export const setup = { viewport: { width: 1440, height: 900 }, wait: "helpers", timeoutMs: 120000 };

// The roads: what is clicked, and the command whose answer comes before the click. "again" ends
// each road on an empty first step, so another road or another round can follow in the window.
const pdfRoad = [
  { name: "open-tool", target: (page) => page.locator('[data-sidebar-tool-id="pdf_compress"]').first(), waitsOn: "verify_helpers_ready" },
  { name: "drop", target: (page) => page.locator(".app-drop-zone"), waitsOn: "verify_helpers_ready", drop: "pdf" },
  { name: "next-input", target: (page) => page.getByRole("button", { name: "Next Step" }), waitsOn: "scan_tool_input" },
  { name: "next-options", target: (page) => page.getByRole("button", { name: "Next Step" }), waitsOn: "stat_paths" },
  { name: "start", target: (page) => page.getByRole("button", { name: "Make files smaller" }), waitsOn: "stat_paths", runs: "pdf" },
  { name: "again", target: (page) => page.locator('[data-results-page="success"]').getByRole("button", { name: "Compress more files" }), waitsOn: "detect_media_cookie_browsers" },
];
// The steps of the other roads wait on the last command answered before them.
const audioRoad = [
  { name: "audio-open-tool", target: (page) => page.locator('[data-sidebar-tool-id="audio_convert"]').first() },
  { name: "audio-drop", target: (page) => page.locator(".app-drop-zone"), drop: "audio" },
  { name: "audio-next-input", target: (page) => page.getByRole("button", { name: "Next Step" }) },
  { name: "audio-next-options", target: (page) => page.getByRole("button", { name: "Next Step" }) },
  { name: "audio-start", target: (page) => page.getByRole("button", { name: "Convert audio files", exact: true }), runs: "audio" },
  { name: "audio-again", target: (page) => page.locator('[data-results-page="success"]').getByRole("button", { name: "Convert more audio" }) },
];
const linkRoad = [
  // Below the fold of the sidebar: found through its search first.
  { name: "link-search", target: (page) => page.locator('[data-action="sidebar-search"]'), type: "search" },
  { name: "link-open-tool", target: (page) => page.locator('[data-sidebar-tool-id="media_download"]').first() },
  { name: "link-type", target: (page) => page.locator("#link-input-media_download"), type: "link" },
  { name: "link-next-links", target: (page) => page.getByRole("button", { name: "Next Step" }) },
  { name: "link-next-details", target: (page) => page.getByRole("button", { name: "Next Step" }) },
  { name: "link-start", target: (page) => page.getByRole("button", { name: "Download", exact: true }), runs: "link" },
  { name: "link-again", target: (page) => page.locator('[data-results-page="success"]').getByRole("button", { name: "Download more media" }) },
];
const roads = { pdf: pdfRoad, audio: audioRoad, link: linkRoad };
export const linkSearch = "Download From URLs";

async function centre(locator, name) {
  const box = await locator.boundingBox();
  const inside = box && box.width > 0 && box.height > 0 && box.x >= 0 && box.y >= 0 && box.x + box.width <= 1440 && box.y + box.height <= 900;
  if (!inside) {
    throw new Error(`The control of step ${name} is not inside the window: ${JSON.stringify(box)}`);
  }
  return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
}

export default async function journey(j) {
  const { page } = j;
  const files = { pdf: process.env.CORVANTHEL_WINDOW_PDF, audio: process.env.CORVANTHEL_WINDOW_AUDIO };
  const texts = { link: process.env.CORVANTHEL_WINDOW_LINK, search: linkSearch };
  const outFile = process.env.CORVANTHEL_WINDOW_POSITIONS;
  const road = (process.env.CORVANTHEL_WINDOW_ROADS || "pdf").split(/\s+/).filter(Boolean).flatMap((name) => {
    if (!roads[name]) {
      throw new Error(`No road named ${name}.`);
    }
    return roads[name];
  });
  const answeredIn = (calls, command) => calls.filter((call) => call.name === command && call.ok === true).length;
  const answered = async (command) => answeredIn(await j.calls(), command);
  const lastAnswered = async () => [...(await j.calls())].reverse().find((call) => call.ok === true)?.name;
  const callsAtStart = await j.calls();
  const steps = [];
  const output = files.pdf.replace(/\.pdf$/, "-compressed.pdf");
  fs.rmSync(output, { force: true });
  for (const step of road) {
    const target = step.target(page);
    await target.waitFor({ state: "visible" });
    await j.waitFor(async () => (await target.getAttribute("aria-disabled")) !== "true", { message: `step ${step.name} to be enabled` });
    const position = await centre(target, step.name);
    const command = step.waitsOn ?? (await lastAnswered());
    steps.push({ name: step.name, ...position, waitsOn: { command, count: await answered(command), atStart: answeredIn(callsAtStart, command) } });
    if (process.env.CORVANTHEL_WINDOW_SHOTS) {
      await page.screenshot({ path: path.join(process.env.CORVANTHEL_WINDOW_SHOTS, `${steps.length}-${step.name}.png`) });
    }
    if (step.drop) {
      await j.drop([files[step.drop]]);
      await page.locator('.app-entry[data-status="ready"]').waitFor();
      await page.waitForFunction(() => !document.querySelector('.button[data-action="wizard-next"][aria-disabled="true"]'));
      continue;
    }
    if (step.type) {
      await target.fill(texts[step.type]);
      continue;
    }
    await target.click();
    if (step.runs) {
      await page.locator('[data-results-page="success"]').waitFor({ timeout: 180000 });
      if (step.runs === "pdf" && !fs.existsSync(output)) {
        throw new Error(`No ${output} after the run.`);
      }
    }
  }
  await page.locator('.app-wizard[data-wizard-step="input"]').waitFor();
  fs.writeFileSync(outFile, `${JSON.stringify({ viewport: setup.viewport, steps }, null, 1)}\n`);
  fs.rmSync(output, { force: true });
}

async function main() {
  const args = process.argv.slice(2);
  const value = (flag) => {
    const at = args.indexOf(flag);
    return at >= 0 ? args[at + 1] : undefined;
  };
  const invokePath = value("--invoke");
  const pdf = value("--pdf");
  const out = value("--out");
  const logs = value("--logs");
  if (!invokePath || !pdf || !out || !logs) {
    console.error("usage: window_positions.mjs --invoke P --pdf FILE --out POSITIONS.json --logs FOLDER [--shots FOLDER]");
    process.exit(2);
  }
  process.env.CORVANTHEL_WINDOW_PDF = path.resolve(pdf);
  if (value("--audio")) {
    process.env.CORVANTHEL_WINDOW_AUDIO = path.resolve(value("--audio"));
  }
  if (value("--link")) {
    process.env.CORVANTHEL_WINDOW_LINK = value("--link");
  }
  if (value("--roads")) {
    process.env.CORVANTHEL_WINDOW_ROADS = value("--roads");
  }
  process.env.CORVANTHEL_WINDOW_POSITIONS = path.resolve(out);
  if (value("--shots")) {
    process.env.CORVANTHEL_WINDOW_SHOTS = path.resolve(value("--shots"));
  }
  const browser = await loadPlaywright().chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
  try {
    await runJourney(browser, fileURLToPath(import.meta.url), {
      invokePath: path.resolve(invokePath),
      outDir: path.resolve(logs),
    });
  } finally {
    await browser.close();
  }
}

if (isMainModule(import.meta.url)) {
  main().catch((failure) => {
    console.error(`window positions: ${failure instanceof Error ? failure.message : String(failure)}`);
    process.exit(1);
  });
}
