// The page server the page benches drive: corvanthel-invoke serving the page over loopback, its
// state in a sandbox, and the test routes that answer dialogs and list calls.
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { makeSandbox } from "../tests/e2e/lib/harness.mjs";

// Without the link tools' script runtime on the machine, a stand-in lets the helper set-up finish;
// no benchmarked job runs it. Folders in pathFirst come before the system's programs.
export async function startPageServer(build, { sandbox = makeSandbox(), pathFirst = [] } = {}) {
  fs.writeFileSync(path.join(sandbox.bin, "bun"), "#!/bin/sh\nexit 0\n", { mode: 0o755 });
  const env = {
    ...process.env,
    PATH: [...pathFirst, process.env.PATH, sandbox.bin].join(":"),
    HOME: sandbox.home,
    CORVANTHEL_ACTIVITY_DIR: sandbox.data,
    TMPDIR: sandbox.tmp,
    CORVANTHEL_SKIP_TOOLS_DOWNLOAD: "1",
  };
  const child = spawn(path.join(build, "bin/corvanthel-invoke"), ["--serve-http", "127.0.0.1:0"], {
    env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  const [url] = await once(readline.createInterface({ input: child.stdout }), "line");
  return { child, url, sandbox, env };
}

export async function testRoute(serverUrl, method, route, body, { signal } = {}) {
  const url = new URL(serverUrl);
  const response = await fetch(`${url.origin}${route}`, {
    method,
    headers: { "X-Corvanthel-Token": url.searchParams.get("token"), "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
  return response.json();
}

// One command as the page sends it; the answer is the transport's { ok, value | error }.
export const invokeCommand = (serverUrl, name, args = {}, options = {}) =>
  testRoute(serverUrl, "POST", "/__shell/call", { kind: "invoke", name, args }, options);
