// A Stop while a job of many picked files is still being prepared: for each tool, the time from
// start_job's call to its answer and from cancel_job to the job's end, through the loopback
// transport.
// Usage: node bench/job_stop_bench.mjs [--inputs N] [--tools ID,...] [--one-file] [BUILD_DIR...]
// The inputs are N links to a few copies of one tiny file of the tool's kind (qpdf and ffmpeg
// make it). The Stop is sent as soon as start_job answers, while the job is being prepared; a job
// not ended 60 s after it is "not stopped". With --one-file the one file is picked N times. BENCH_MISSING=1 picks N files that do
// not exist; BENCH_DEFAULT_DESTINATION=1 leaves the destination to the tool's default.
// Prints one line per build and tool.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { invokeCommand, startPageServer } from "./page_server.mjs";

const args = process.argv.slice(2);
let inputCount = 200_000;
let isOneFile = false;
let tools = [
  "pdf_compress", "pdf_password", "pdf_merge", "pdf_split", "audio_convert", "audio_edit",
  "video_convert", "video_edit", "video_merge", "video_from_audio",
];
while (args[0]?.startsWith("--")) {
  const [flag, value] = args.splice(0, 2);
  if (flag === "--inputs") {
    inputCount = Number(value);
  } else if (flag === "--tools") {
    tools = value.split(",");
  } else if (flag === "--one-file") {
    isOneFile = true;
    args.unshift(value);
  }
}
const builds = args.length > 0 ? args : ["build/dev"];
const kStopLimitMs = 60_000;

const kinds = { pdf: "pdf", audio: "wav", video: "mp4" };
const kindOf = (tool) => (tool === "duplicate_file_finder" ? "folder" : kindOfFile(tool));
const kindOfFile = (tool) => (tool.startsWith("pdf") ? "pdf" : tool.startsWith("audio") || tool === "video_from_audio" ? "audio" : "video");
const requestOptions = {
  pdf_password: { preset: "lock", password: "bench-password" },
  video_edit: { options: { operations: "[]" } },
};

// One folder of links per kind, made once for every build.
function inputsOf(kind, root) {
  const folder = path.join(root, kind);
  fs.mkdirSync(folder, { recursive: true });
  if (kind === "folder") {
    const paths = [];
    for (let index = 0; index < inputCount; index += 1) {
      paths.push(path.join(folder, `folder-${index}`));
      fs.mkdirSync(paths[index]);
    }
    return paths;
  }
  const first = path.join(folder, `input-0.${kinds[kind]}`);
  if (kind === "pdf") {
    execFileSync("qpdf", ["--empty", first]);
  } else if (kind === "audio") {
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "sine=d=0.2", first]);
  } else {
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=d=0.2:s=32x32", first]);
  }
  const paths = [first];
  if (process.env.BENCH_MISSING) {
    return Array.from({ length: inputCount }, (_, index) => path.join(folder, `missing-${index}.${kinds[kind]}`));
  }
  if (isOneFile) {
    return Array(inputCount).fill(first);
  }
  let source = first;
  for (let index = 1; index < inputCount; index += 1) {
    const link = path.join(folder, `input-${index}.${kinds[kind]}`);
    // A file takes at most about 65,000 links: a copy starts the next run of them.
    if (index % 60_000 === 0) {
      fs.copyFileSync(first, link);
      source = link;
    } else {
      fs.linkSync(source, link);
    }
    paths.push(link);
  }
  return paths;
}

const call = (server, name, callArgs) => invokeCommand(server.url, name, callArgs);

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function stopOne(server, tool, inputs, out) {
  const request = {
    tool_id: tool, inputs, urls: [], output: null, output_dir: out, preset: null, password: null,
    dry_run: false, options: process.env.BENCH_DEFAULT_DESTINATION ? {} : { destination_mode: "output_directory", output_dir: out },
    ...(requestOptions[tool] ?? {}),
  };
  request.options = { ...request.options, ...(requestOptions[tool]?.options ?? {}) };
  if (tool === "pdf_merge" || tool === "video_merge") {
    request.output = path.join(out, "combined");
  }
  const started = performance.now();
  const answer = await call(server, "start_job", { request });
  const answered = performance.now();
  if (!answer.ok) {
    return `refused at start in ${((answered - started) / 1000).toFixed(2)} s: ${answer.error}`;
  }
  const cancelled = performance.now();
  await call(server, "cancel_job");
  for (;;) {
    const state = await call(server, "get_job_state");
    const job = state.value;
    if (!job || job.state !== "running") {
      const seconds = (performance.now() - cancelled) / 1000;
      return `start answered in ${((answered - started) / 1000).toFixed(2)} s, ${job?.state ?? "gone"} ${seconds.toFixed(2)} s after the Stop (${job?.message ?? ""})`;
    }
    if (performance.now() - cancelled > kStopLimitMs) {
      return `not stopped ${kStopLimitMs / 1000} s after the Stop (${job.message})`;
    }
    await sleep(20);
  }
}

const root = fs.mkdtempSync("/tmp/corvanthel-stop-bench-");
try {
  const byKind = {};
  for (const build of builds) {
    for (const tool of tools) {
      const kind = kindOf(tool);
      byKind[kind] ??= inputsOf(kind, root);
      const server = await startPageServer(path.resolve(build));
      const out = path.join(server.sandbox.home, "out");
      fs.mkdirSync(out, { recursive: true });
      try {
        console.log(`${build}  ${tool}  ${inputCount} inputs  ${await stopOne(server, tool, byKind[kind], out)}`);
      } finally {
        server.child.kill("SIGKILL");
      }
    }
  }
} finally {
  fs.rmSync(root, { recursive: true, force: true });
}
