// The scripts that decide whether they were started as a program still run when the checkout
// is reached through a symbolic link: each is started by its real path and through a link, with
// arguments it refuses, and must print its usage and end with 2, never end quietly with 0.
// Every script under tests/ that makes that decision must be in the table below, and makes it
// through the harness's isMainModule (real paths on both sides), never by its own comparison.
// usage: node started_through_link.mjs
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { repoRoot } from "./lib/harness.mjs";

const scripts = [
  { file: "tests/shell/window_positions.mjs", args: [], usage: "usage: window_positions.mjs" },
  { file: "tests/e2e/screens.mjs", args: ["--no-such-flag"], usage: "usage: screens.mjs" },
];

// The scripts under tests/ that decide whether they are the program node was started with, and
// those that compare the started path themselves.
const harnessFile = "tests/e2e/lib/harness.mjs";
const thisFile = "tests/e2e/started_through_link.mjs";
const decides = /\bisMainModule\(|process\.argv\[1\][^;\n]*[!=]==?|[!=]==?[^;\n]*process\.argv\[1\]|\brequire\.main\b|import\.meta\.main\b|\bBASH_SOURCE\b[^;\n]*[!=]=?[^;\n]*\$0/;
const ownComparison = /process\.argv\[1\][^;\n]*[!=]==?|[!=]==?[^;\n]*process\.argv\[1\]|\brequire\.main\b|import\.meta\.main\b|\bBASH_SOURCE\b[^;\n]*[!=]=?[^;\n]*\$0/;
function scriptsUnder(relative) {
  const found = [];
  for (const entry of fs.readdirSync(path.join(repoRoot, relative), { withFileTypes: true })) {
    const child = path.posix.join(relative, entry.name);
    if (entry.isDirectory() && entry.name !== "node_modules") {
      found.push(...scriptsUnder(child));
    } else if (entry.isFile() && /\.(mjs|cjs|js|sh)$/.test(entry.name)) {
      found.push(child);
    }
  }
  return found;
}

let failed = 0;
const listed = new Set(scripts.map((script) => script.file));
const checked = scriptsUnder("tests").filter((file) => file !== harnessFile && file !== thisFile);
for (const file of checked) {
  const text = fs.readFileSync(path.join(repoRoot, file), "utf8");
  if (ownComparison.test(text)) {
    console.log(`not ok - ${file} compares the path it was started by itself: use isMainModule of ${harnessFile}`);
    failed += 1;
  } else if (decides.test(text) && !listed.has(file)) {
    console.log(`not ok - ${file} decides whether it is the main module but is not in the table of ${thisFile}`);
    failed += 1;
  }
}
console.log(`ok - ${checked.length} scripts under tests/ read for a decision whether they are the main module`);

const folder = fs.mkdtempSync(path.join(os.tmpdir(), "corvanthel-link-"));
const link = path.join(folder, "checkout");
fs.symlinkSync(repoRoot, link);
try {
  for (const script of scripts) {
    for (const [how, root, cwd] of [
      ["by its real path", repoRoot, repoRoot],
      ["through a link", link, folder],
      ["through a link, relative", "checkout", folder],
    ]) {
      const run = spawnSync(process.execPath, [path.join(root, script.file), ...script.args], { cwd, encoding: "utf8", timeout: 60000 });
      const said = `${run.stdout}${run.stderr}`.trim();
      const problem =
        run.error ? run.error.message
        : run.status !== 2 ? `ended with ${run.status ?? run.signal}, not 2: ${said || "(nothing printed)"}`
        : !said.includes(script.usage) ? `printed no "${script.usage}": ${said}`
        : null;
      console.log(problem ? `not ok - ${script.file} ${how}: ${problem}` : `ok - ${script.file} ${how}`);
      failed += problem ? 1 : 0;
    }
  }
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}
process.exit(failed === 0 ? 0 : 1);
