// The scripts that decide whether they were started as a program still run when the checkout
// is reached through a symbolic link: each is started by its real path and through a link, with
// arguments it refuses, and must print its usage and end with 2, never end quietly with 0.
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

const folder = fs.mkdtempSync(path.join(os.tmpdir(), "corvanthel-link-"));
const link = path.join(folder, "checkout");
fs.symlinkSync(repoRoot, link);
let failed = 0;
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
