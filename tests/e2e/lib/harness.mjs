// Browser journeys: a fresh sandbox and page server per journey, the page in headless Chromium,
// and the handle `j` a journey drives it with.
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const webRequire = createRequire(path.join(repoRoot, "web/package.json"));

// Whether the module at `moduleUrl` is the script node was started with. Node loads that script
// from its real path, so both sides are compared as real paths: a checkout reached through a
// symbolic link still runs.
export function isMainModule(moduleUrl) {
  const started = process.argv[1];
  if (!started) {
    return false;
  }
  const real = (file) => {
    try {
      return fs.realpathSync(file);
    } catch {
      return path.resolve(file);
    }
  };
  return real(started) === real(fileURLToPath(moduleUrl));
}

export function loadPlaywright() {
  return webRequire("playwright-core");
}

const axeSource = () => fs.readFileSync(webRequire.resolve("axe-core/axe.min.js"), "utf8");

// Programs a "fake" sandbox's bin folder holds, so helper scripts and the core find them.
const fakeBinPrograms = ["sh", "cat", "cp", "env", "mkdir", "printf", "sleep"];

const defaultSetup = {
  helpers: "system",
  systemHelpers: [],
  env: {},
  colorScheme: "light",
  viewport: { width: 1440, height: 900 },
  wait: "ready",
  // How long the journey takes at most on an idle machine; the hang guard allows several times
  // that, so a loaded machine or two cores only make it slower.
  timeoutMs: 60000,
};

// Limits that guard against a hang, never a measure of speed: a slow machine must not reach them.
// Pinned to two busy cores, a step that waits on a real helper (yt-dlp starting, ffmpeg encoding)
// can take a minute, and a whole journey twice its idle time.
const hangFactor = 5;
const stepTimeoutMs = 120000;

function findProgram(name) {
  for (const folder of (process.env.PATH ?? "").split(":")) {
    if (!folder) {
      continue;
    }
    const candidate = path.join(folder, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  return null;
}

export function findChromium() {
  return process.env.CORVANTHEL_CHROMIUM || findProgram("chromium") || findProgram("chromium-browser");
}

export function makeSandbox() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "corvanthel-journey-"));
  const home = path.join(root, "home");
  const sandbox = {
    root,
    home,
    files: path.join(home, "files"),
    data: path.join(root, "data"),
    tmp: path.join(root, "tmp"),
    tools: path.join(root, "tools"),
    bin: path.join(root, "bin"),
  };
  for (const folder of ["Desktop", "Documents", "Downloads", "files"]) {
    fs.mkdirSync(path.join(home, folder), { recursive: true });
  }
  for (const folder of [sandbox.data, sandbox.tmp, sandbox.tools, sandbox.bin]) {
    fs.mkdirSync(folder, { recursive: true });
  }
  return sandbox;
}

function serverEnvironment(setup, sandbox) {
  const env = { ...process.env };
  delete env.LOCALAPPDATA;
  Object.assign(env, {
    HOME: sandbox.home,
    XDG_CONFIG_HOME: path.join(sandbox.home, ".config"),
    XDG_DATA_HOME: path.join(sandbox.home, ".local/share"),
    XDG_CACHE_HOME: path.join(sandbox.home, ".cache"),
    XDG_STATE_HOME: path.join(sandbox.home, ".local/state"),
    CORVANTHEL_ACTIVITY_DIR: sandbox.data,
    TMPDIR: sandbox.tmp,
    CORVANTHEL_SKIP_TOOLS_DOWNLOAD: "1",
  });
  if (setup.helpers === "fake") {
    for (const name of [...fakeBinPrograms, ...setup.systemHelpers]) {
      const target = findProgram(name);
      if (!target) {
        throw new Error(`The program ${name} is not on this machine.`);
      }
      const link = path.join(sandbox.bin, name);
      if (!fs.existsSync(link)) {
        fs.symlinkSync(target, link);
      }
    }
    Object.assign(env, {
      CORVANTHEL_TOOLS_DIR: sandbox.tools,
      CORVANTHEL_FORCE_BUNDLED_TOOLS: "1",
      PATH: `${sandbox.tools}:${sandbox.bin}`,
    });
  }
  return { ...env, ...setup.env };
}

function shellQuoted(text) {
  return `'${String(text).replace(/'/g, "'\\''")}'`;
}

// A helper script as the C++ test kit writes them: fixed output, an exit code, a pause.
function writeFakeHelper(tools, name, options = {}) {
  const file = path.join(tools, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const data = path.join(tools, ".fake-data");
  fs.mkdirSync(data, { recursive: true });
  const base = path.join(data, name.replace(/[^A-Za-z0-9_.-]/g, "_"));
  let body = "#!/bin/sh\n";
  if (options.argsFile) {
    body += `: > ${shellQuoted(options.argsFile)}\n`;
    body += `for arg in "$@"; do printf '%s\\n' "$arg" >> ${shellQuoted(options.argsFile)}; done\n`;
  }
  if (options.stdout) {
    fs.writeFileSync(`${base}.out`, options.stdout);
    body += `cat ${shellQuoted(`${base}.out`)}\n`;
  }
  if (options.stderr) {
    fs.writeFileSync(`${base}.err`, options.stderr);
    body += `cat ${shellQuoted(`${base}.err`)} >&2\n`;
  }
  if (options.sleepSeconds) {
    body += `sleep ${Number(options.sleepSeconds)}\n`;
  }
  body += `exit ${Number(options.exitCode ?? 0)}\n`;
  fs.writeFileSync(file, body, { mode: 0o755 });
  return file;
}

// One page server process on the sandbox; resolves once it printed its address.
async function startServer(invokePath, env, port, logStream, log) {
  const child = spawn(invokePath, ["--serve-http", `127.0.0.1:${port}`], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const exited = once(child, "exit").then(([code, signal]) => ({ code, signal }));
  readline.createInterface({ input: child.stderr }).on("line", (line) => {
    log.push(line);
    logStream.write(`${line}\n`);
  });
  const lines = readline.createInterface({ input: child.stdout });
  // The guard is cleared once the race is decided: a pending timer would keep node running.
  let guard;
  const first = await Promise.race([
    once(lines, "line").then(([line]) => line),
    exited.then((exit) => {
      throw new Error(`The page server ended before it listened (${JSON.stringify(exit)}): ${log.join(" | ")}`);
    }),
    new Promise((_, reject) => {
      guard = setTimeout(() => reject(new Error(`The page server printed no address within ${stepTimeoutMs / 1000} s.`)), stepTimeoutMs);
    }),
  ]).finally(() => clearTimeout(guard));
  const url = new URL(first);
  return { child, exited, url: first, origin: url.origin, port: Number(url.port), token: url.searchParams.get("token") };
}

async function stopServer(server) {
  if (server.child.exitCode !== null || server.child.signalCode !== null) {
    return server.exited;
  }
  server.child.kill("SIGTERM");
  const timer = setTimeout(() => server.child.kill("SIGKILL"), 20000);
  const exit = await server.exited;
  clearTimeout(timer);
  return exit;
}

async function waitFor(check, { timeoutMs = stepTimeoutMs, intervalMs = 50, message = "the condition" } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await check();
    if (last) {
      return last;
    }
    if (Date.now() > deadline) {
      throw new Error(`Timed out after ${timeoutMs} ms waiting for ${message}.`);
    }
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

async function waitForPage(page, wait, timeoutMs) {
  if (wait === "loaded") {
    return;
  }
  const selector =
    wait === "helpers"
      ? '#app[data-app-state="ready"][data-helpers-setup="ready"], #app[data-app-state="ready"][data-helpers-setup="failed"]'
      : '#app[data-app-state="ready"]';
  await page.waitForSelector(selector, { state: "attached", timeout: timeoutMs });
}

// What a journey that did not end was waiting on: the screen and step the page shows, the last
// command the page called and the page server's last line (not counting the harness's own).
async function whereItStopped(page, request, serverLog) {
  const screen = await page
    .evaluate(() => {
      const app = document.querySelector("#app");
      const wizard = document.querySelector(".app-wizard");
      const results = document.querySelector("[data-results-page]");
      return [
        `app ${app?.dataset.appState ?? "missing"}`,
        wizard ? `wizard ${wizard.dataset.wizardToolId} at step ${wizard.dataset.wizardStep}` : "no wizard",
        results ? `results page ${results.dataset.resultsPage}` : "no results page",
      ].join(", ");
    })
    .catch((failure) => `the page cannot be read (${failure.message.split("\n")[0]})`);
  const last = await request("GET", "/__test/calls")
    .then((calls) => {
      const call = calls.at(-1);
      return call ? `${call.name} (${call.ok === undefined ? "not answered" : call.ok ? "answered" : "failed"})` : "none";
    })
    .catch(() => "unknown");
  const serverLine = serverLog.filter((line) => !line.includes("/__test/")).at(-1) ?? "none";
  return `the page shows: ${screen}; last command: ${last}; last server line: ${serverLine}`;
}

// Runs one journey file in the given browser; throws with the reason it failed.
export async function runJourney(browser, file, { invokePath, outDir }) {
  const name = path.basename(file, ".mjs");
  const module = await import(path.resolve(file));
  const setup = { ...defaultSetup, ...(module.setup ?? {}) };
  // The page's first answers (and with wait "helpers" the helper check) run real programs.
  const pageTimeoutMs = Math.max(setup.timeoutMs, stepTimeoutMs);
  setup.viewport = { ...defaultSetup.viewport, ...(setup.viewport ?? {}) };
  const logsDir = path.join(outDir, "logs");
  const shotsDir = path.join(outDir, "screenshots", name);
  fs.mkdirSync(logsDir, { recursive: true });
  fs.rmSync(shotsDir, { recursive: true, force: true });
  fs.mkdirSync(shotsDir, { recursive: true });
  const logStream = fs.createWriteStream(path.join(logsDir, `${name}.server.log`));
  const serverLog = [];
  const consoleLines = [];
  const pageErrors = [];

  const sandbox = makeSandbox();
  let server = null;
  let context = null;
  try {
    if (module.prepare) {
      await module.prepare(sandbox);
    }
    const env = serverEnvironment(setup, sandbox);
    server = await startServer(invokePath, env, 0, logStream, serverLog);
    // Reduced motion turns the page's transitions off, so the contrast check never reads a
    // colour halfway through a theme change.
    context = await browser.newContext({
      viewport: setup.viewport,
      colorScheme: setup.colorScheme,
      reducedMotion: "reduce",
    });
    // Each wait and click of Playwright without its own limit: long enough for a loaded machine,
    // and its failure names the control it waited for.
    context.setDefaultTimeout(stepTimeoutMs);
    const page = await context.newPage();
    page.on("console", (message) => consoleLines.push({ type: message.type(), text: message.text() }));
    page.on("pageerror", (error) => pageErrors.push(error));

    const request = async (method, route, body) => {
      const response = await fetch(`${server.origin}${route}`, {
        method,
        headers: { "X-Corvanthel-Token": server.token, "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await response.text();
      if (response.status !== 200) {
        throw new Error(`${method} ${route} answered ${response.status}: ${text.trim()}`);
      }
      return JSON.parse(text);
    };

    const j = {
      page,
      context,
      sandbox,
      setup,
      console: consoleLines,
      serverLog,
      get url() {
        return server.url;
      },
      get origin() {
        return server.origin;
      },
      get token() {
        return server.token;
      },
      // A command through the page server, as the page calls it: resolves the value, rejects
      // with the error text.
      invoke: async (command, args = {}) => {
        const answer = await request("POST", "/__shell/call", { kind: "invoke", name: command, args });
        if (!answer.ok) {
          throw answer.error;
        }
        return answer.value;
      },
      answerDialogs: (answers) => request("POST", "/__test/dialogs", { answers }),
      dialogCalls: async () => (await request("GET", "/__test/dialogs")).calls,
      opened: () => request("GET", "/__test/opened"),
      calls: () => request("GET", "/__test/calls"),
      drop: (paths) => request("POST", "/__test/drop", { paths }),
      emit: (event, payload) => request("POST", "/__test/emit", { event, payload }),
      events: () => request("GET", "/__test/events"),
      waitFor,
      waitForEvent: (event, { predicate = () => true, timeoutMs = stepTimeoutMs } = {}) =>
        waitFor(
          async () => (await j.events()).find((item) => item.event === event && predicate(item.payload)),
          { timeoutMs, message: `the event ${event}` },
        ),
      fakeHelper: (helper, options) => {
        if (setup.helpers !== "fake") {
          throw new Error('fakeHelper needs setup.helpers "fake".');
        }
        return writeFakeHelper(sandbox.tools, helper, options);
      },
      // Before a clean-up is confirmed: every path it would touch lies inside the sandbox.
      expectInsideSandbox: (paths, what = "a clean-up target") => {
        const root = fs.realpathSync(sandbox.root);
        if (paths.length === 0) {
          throw new Error(`No ${what} to check.`);
        }
        for (const item of paths) {
          const resolved = path.resolve(fs.existsSync(item) ? fs.realpathSync(item) : item);
          if (resolved !== root && !resolved.startsWith(`${root}${path.sep}`)) {
            throw new Error(`Refusing to confirm: ${what} ${item} lies outside the sandbox ${root}.`);
          }
        }
      },
      file: (relative, contents) => {
        const target = path.join(sandbox.files, relative);
        if (contents !== undefined) {
          fs.mkdirSync(path.dirname(target), { recursive: true });
          fs.writeFileSync(target, contents);
        }
        return target;
      },
      shot: async (shotName) => {
        const target = path.join(shotsDir, `${shotName}.png`);
        await page.screenshot({ path: target, fullPage: true });
        return target;
      },
      accessibility: async () => {
        const hasAxe = await page.evaluate(() => typeof window.axe !== "undefined");
        if (!hasAxe) {
          await page.addScriptTag({ content: axeSource() });
        }
        return page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }));
      },
      // Every finding counts, the moderate ones (heading order, content outside a landmark) too.
      expectAccessible: async () => {
        const results = await j.accessibility();
        const findings = results.violations;
        if (findings.length > 0) {
          const summary = findings
            .map((item) => `${item.id} (${item.impact}): ${item.nodes.map((node) => node.target.join(" ")).join(", ")}`)
            .join("; ");
          throw new Error(`Accessibility findings: ${summary}`);
        }
      },
      // A screenshot and the accessibility check in the light look, then in the dark one,
      // back to light afterwards.
      inBothLooks: async (shotName) => {
        for (const scheme of ["light", "dark"]) {
          await page.emulateMedia({ colorScheme: scheme });
          await page.waitForFunction((wanted) => document.documentElement.dataset.theme === wanted, scheme);
          await j.shot(`${shotName}-${scheme}`);
          await j.expectAccessible();
        }
        await page.emulateMedia({ colorScheme: "light" });
        await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
      },
      reload: async () => {
        await page.reload();
        await waitForPage(page, setup.wait, pageTimeoutMs);
      },
      restartServer: async () => {
        await stopServer(server);
        server = await startServer(invokePath, env, server.port, logStream, serverLog);
        await page.goto(server.url);
        await waitForPage(page, setup.wait, pageTimeoutMs);
      },
      serverExit: () => server.exited,
      // The core's tool list the page was built from: core-tools.json in the build tree that
      // holds the page server (its bin/ folder).
      coreTools: () => {
        const list = path.join(path.dirname(path.dirname(invokePath)), "core-tools.json");
        if (!fs.existsSync(list)) {
          throw new Error(`No tool list at ${list}: build the tree of ${invokePath} first.`);
        }
        return JSON.parse(fs.readFileSync(list, "utf8")).tools;
      },
    };

    await page.goto(server.url);
    await waitForPage(page, setup.wait, pageTimeoutMs);
    let timer;
    const limitMs = hangFactor * setup.timeoutMs;
    await Promise.race([
      module.default(j),
      new Promise((_, reject) => {
        timer = setTimeout(() => {
          whereItStopped(page, request, serverLog).then((where) =>
            reject(new Error(`The journey did not end within ${limitMs / 1000} s; ${where}.`)),
          );
        }, limitMs);
      }),
    ]).finally(() => clearTimeout(timer));
    if (pageErrors.length > 0) {
      throw new Error(`Uncaught page error: ${pageErrors[0].message}`);
    }
  } catch (failure) {
    if (pageErrors.length > 0 && !(failure instanceof Error && failure.message.startsWith("Uncaught"))) {
      throw new Error(`${failure instanceof Error ? failure.message : String(failure)} (uncaught page error: ${pageErrors[0].message})`);
    }
    throw failure;
  } finally {
    fs.writeFileSync(
      path.join(logsDir, `${name}.console.log`),
      consoleLines.map((line) => `${line.type}: ${line.text}`).join("\n") + "\n",
    );
    await context?.close().catch(() => {});
    if (server) {
      await stopServer(server).catch(() => {});
    }
    logStream.end();
    fs.rmSync(sandbox.root, { recursive: true, force: true });
  }
}
