// Remakes the README's page screenshots (1440 x 900) in a sandbox: the options and running steps
// and the success page of a compression (a Ghostscript that waits a little first keeps the job
// running for its picture), the dashboard in light and dark, and Settings.
// usage: node tests/e2e/screens.mjs [--invoke CORVANTHEL-INVOKE] [--out FOLDER]
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { findChromium, isMainModule, loadPlaywright, repoRoot, runJourney } from "./lib/harness.mjs";
import { makePdf } from "./kit.mjs";

export const setup = { helpers: "fake", systemHelpers: ["qpdf", "ffmpeg", "ffprobe", "yt-dlp"], wait: "helpers", timeoutMs: 120000 };

const outDir = () => process.env.CORVANTHEL_SCREENS_DIR;

function findProgram(name) {
  for (const folder of (process.env.PATH ?? "").split(":")) {
    const candidate = path.join(folder, name);
    if (folder && fs.existsSync(candidate)) {
      return candidate;
    }
  }
  throw new Error(`The program ${name} is not on this machine.`);
}

// The real Ghostscript after a pause; a stand-in for the script runtime, which no PDF job runs.
export function prepare(sandbox) {
  fs.writeFileSync(path.join(sandbox.bin, "gs"), `#!/bin/sh\nsleep 2\nexec ${findProgram("gs")} "$@"\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(sandbox.tools, "bun"), "#!/bin/sh\nexit 0\n", { mode: 0o755 });
}

export default async function screens(j) {
  const { page } = j;
  const shot = (name) => page.screenshot({ path: path.join(outDir(), `${name}.png`) });
  const folder = path.join(j.sandbox.files, "Quarterly reports");
  for (const name of ["January summary", "February summary", "March summary", "Board minutes"]) {
    makePdf(path.join(folder, `${name}.pdf`), { pages: 3, text: name });
  }

  await page.locator('[data-sidebar-tool-id="pdf_compress"]').first().click();
  await j.answerDialogs([folder]);
  await page.getByRole("button", { name: "Select Folder" }).click();
  await page.locator('.app-entry[data-status="ready"]').waitFor();
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.locator('.app-wizard:not([data-wizard-step="input"])').waitFor();
  await page.waitForTimeout(300);
  await shot("pdf-compress-options");
  await page.getByRole("button", { name: "Next Step" }).click();
  await page.getByRole("button", { name: "Make files smaller" }).click();
  await page.locator('[data-progress-surface="running-card"]').waitFor();
  await page.waitForFunction(() => /[1-9]/.test(document.querySelector('[data-progress-surface="running-card"]')?.textContent ?? ""));
  await shot("running");
  await page.locator('[data-results-page="success"]').waitFor({ timeout: 90000 });
  await page.waitForTimeout(300);
  await shot("success");

  await page.locator('[data-results-page="success"]').getByRole("button", { name: "Done" }).click();
  await page.locator('.app-activity-row[data-activity-index="0"]').waitFor();
  await page.waitForTimeout(300);
  await shot("dashboard");
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
  await page.waitForTimeout(300);
  await shot("dashboard-dark");
  await page.emulateMedia({ colorScheme: "light" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "light");

  await page.locator('[data-sidebar-tool-id="settings"]').first().click();
  await page.locator('[data-action="settings-tab"][data-tab-id="media"]').click();
  await page.locator(".app-settings-notes").waitFor();
  await page.waitForTimeout(300);
  await shot("settings");
}

async function main() {
  const args = process.argv.slice(2);
  const value = (flag, fallback) => {
    const at = args.indexOf(flag);
    return at >= 0 ? args[at + 1] : fallback;
  };
  for (let i = 0; i < args.length; i += 2) {
    if (!["--invoke", "--out"].includes(args[i]) || args[i + 1] === undefined) {
      console.error("usage: screens.mjs [--invoke CORVANTHEL-INVOKE] [--out FOLDER]");
      process.exit(2);
    }
  }
  const invokePath = path.resolve(value("--invoke", path.join(repoRoot, "build/dev/bin/corvanthel-invoke")));
  process.env.CORVANTHEL_SCREENS_DIR = path.resolve(value("--out", path.join(repoRoot, "docs/screens")));
  fs.mkdirSync(process.env.CORVANTHEL_SCREENS_DIR, { recursive: true });
  const browser = await loadPlaywright().chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
  try {
    await runJourney(browser, fileURLToPath(import.meta.url), { invokePath, outDir: path.join(repoRoot, "build/dev/screens") });
  } finally {
    await browser.close();
  }
  console.log(`screens written to ${process.env.CORVANTHEL_SCREENS_DIR}`);
}

if (isMainModule(import.meta.url)) {
  main().catch((failure) => {
    console.error(`screens: ${failure instanceof Error ? failure.stack : String(failure)}`);
    process.exit(1);
  });
}
