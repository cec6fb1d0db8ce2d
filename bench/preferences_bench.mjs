// Saving and reading many preference keys through the loopback transport, one build or several.
// Usage: node bench/preferences_bench.mjs [--keys N,N...] [BUILD_DIR...]
// Each build gets a fresh sandbox; each count is one save_preferences of that many keys, then
// one get_preferences. A call waits at most 150 s. Prints one line per build and count.
import path from "node:path";
import { invokeCommand, startPageServer } from "./page_server.mjs";

const args = process.argv.slice(2);
let counts = [1000, 32000, 100000];
if (args[0] === "--keys") {
  counts = args[1].split(",").map(Number);
  args.splice(0, 2);
}
const builds = args.length > 0 ? args : ["build/dev"];
const kCallLimitMs = 150_000;

async function call(url, name, callArgs) {
  const started = performance.now();
  const answer = await invokeCommand(url, name, callArgs, { signal: AbortSignal.timeout(kCallLimitMs) });
  return { answer, seconds: (performance.now() - started) / 1000 };
}

function valuesOf(count) {
  const values = {};
  for (let index = 0; index < count; index += 1) {
    values[`bench.key.${String(index).padStart(6, "0")}`] = `value-${index}`;
  }
  return values;
}

function shown(outcome) {
  if (outcome.error) {
    return outcome.error;
  }
  return `${outcome.seconds.toFixed(3)} s${outcome.answer.ok === false ? ` (refused: ${outcome.answer.error})` : ""}`;
}

async function timed(url, name, callArgs) {
  try {
    return await call(url, name, callArgs);
  } catch (failure) {
    return { error: `no answer in ${kCallLimitMs / 1000} s (${failure.name})` };
  }
}

for (const build of builds) {
  for (const count of counts) {
    const server = await startPageServer(path.resolve(build));
    try {
      const saved = await timed(server.url, "save_preferences", { values: valuesOf(count) });
      const read = saved.error ? { error: "skipped" } : await timed(server.url, "get_preferences", {});
      const keys = read.answer?.ok ? Object.keys(read.answer.value.values).length : "-";
      console.log(`${build}  ${count} keys  save ${shown(saved)}  read ${shown(read)}  keys read back ${keys}`);
    } finally {
      server.child.kill("SIGKILL");
    }
  }
}
