// Runs browser journeys: node tests/e2e/run.mjs [--invoke P] [--out D] [--headed] [FILE...]
// Prints "ok - NAME" or "not ok - NAME: reason" per journey, then the counts.
import fs from "node:fs";
import path from "node:path";
import { findChromium, loadPlaywright, repoRoot, runJourney } from "./lib/harness.mjs";

const args = process.argv.slice(2);
let invokePath = path.join(repoRoot, "build/dev/bin/corvanthel-invoke");
let outDir = path.join(repoRoot, "build/dev/e2e");
let headed = false;
const files = [];
for (let i = 0; i < args.length; i += 1) {
  if (args[i] === "--invoke") {
    invokePath = path.resolve(args[++i]);
  } else if (args[i] === "--out") {
    outDir = path.resolve(args[++i]);
  } else if (args[i] === "--headed") {
    headed = true;
  } else {
    files.push(path.resolve(args[i]));
  }
}
if (files.length === 0) {
  const folder = path.join(repoRoot, "tests/e2e/journeys");
  for (const name of fs.readdirSync(folder).sort()) {
    if (name.endsWith(".mjs")) {
      files.push(path.join(folder, name));
    }
  }
}

if (files.length === 0) {
  console.log("not ok - journeys: no journey file found");
  console.log("0 passed, 0 failed");
  process.exit(1);
}

const chromium = findChromium();
if (!chromium) {
  console.log("not ok - chromium: no chromium program found");
  console.log(`0 passed, ${files.length} failed`);
  process.exit(1);
}
// A browser that ended on its own (crashed, or killed for memory) is named as the reason, and the
// next journey gets a new one.
let browserEnded = false;
const launch = async () => {
  const launched = await loadPlaywright().chromium.launch({
    executablePath: chromium,
    headless: !headed,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
  browserEnded = false;
  launched.on("disconnected", () => {
    browserEnded = true;
  });
  return launched;
};
let browser = await launch();
let passed = 0;
let failed = 0;
for (const file of files) {
  const name = path.basename(file, ".mjs");
  if (browserEnded) {
    browser = await launch();
  }
  try {
    await runJourney(browser, file, { invokePath, outDir });
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (failure) {
    failed += 1;
    let reason = failure instanceof Error ? failure.message : String(failure);
    if (browserEnded) {
      reason = `the browser ended during the journey (${chromium} crashed or was killed): ${reason}`;
    }
    console.log(`not ok - ${name}: ${reason.split("\n")[0]}`);
    if (failure instanceof Error && failure.stack) {
      console.error(failure.stack);
    }
  }
}
await browser.close().catch(() => {});
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
