// Small real files for journeys: PDFs written by hand and media made by ffmpeg's generators.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const pdfString = (text) => `(${String(text).replace(/[\\()]/g, (c) => `\\${c}`)})`;

// A PDF of `pages` pages, each with one line "TEXT N" that pdftotext reads, and one
// uncompressed picture shared by every page, so compression has something to save.
export function makePdf(file, { pages = 1, text = "Page" } = {}) {
  const side = 256;
  const pixels = Buffer.alloc(side * side * 3);
  for (let y = 0; y < side; y += 1) {
    for (let x = 0; x < side; x += 1) {
      const at = (y * side + x) * 3;
      pixels[at] = x;
      pixels[at + 1] = y;
      pixels[at + 2] = 160;
    }
  }
  const objects = [];
  const add = (body) => {
    objects.push(body);
    return objects.length;
  };
  const catalog = add(null);
  const pagesObject = add(null);
  const font = add(Buffer.from("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  const image = add(
    Buffer.concat([
      Buffer.from(`<< /Type /XObject /Subtype /Image /Width ${side} /Height ${side} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length ${pixels.length} >>\nstream\n`),
      pixels,
      Buffer.from("\nendstream"),
    ]),
  );
  const kids = [];
  for (let page = 1; page <= pages; page += 1) {
    const content = `BT /F1 24 Tf 72 720 Td ${pdfString(`${text} ${page}`)} Tj ET\nq 300 0 0 300 72 300 cm /Im1 Do Q\n`;
    const stream = add(Buffer.from(`<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}endstream`));
    kids.push(
      add(
        Buffer.from(
          `<< /Type /Page /Parent ${pagesObject} 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 ${font} 0 R >> /XObject << /Im1 ${image} 0 R >> >> /Contents ${stream} 0 R >>`,
        ),
      ),
    );
  }
  objects[catalog - 1] = Buffer.from(`<< /Type /Catalog /Pages ${pagesObject} 0 R >>`);
  objects[pagesObject - 1] = Buffer.from(`<< /Type /Pages /Kids [${kids.map((kid) => `${kid} 0 R`).join(" ")}] /Count ${pages} >>`);

  const parts = [Buffer.from("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", "latin1")];
  let length = parts[0].length;
  const offsets = [];
  objects.forEach((body, index) => {
    offsets.push(length);
    const chunk = Buffer.concat([Buffer.from(`${index + 1} 0 obj\n`), body, Buffer.from("\nendobj\n")]);
    parts.push(chunk);
    length += chunk.length;
  });
  const xref =
    `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n` +
    offsets.map((offset) => `${String(offset).padStart(10, "0")} 00000 n \n`).join("") +
    `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${length}\n%%EOF\n`;
  parts.push(Buffer.from(xref));
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, Buffer.concat(parts));
  return file;
}

// A video (picture and tone), an audio tone or one still picture; the container and codecs
// follow the file's extension.
export function makeMedia(file, { kind = "video", seconds = 1, width = 320, height = 240 } = {}) {
  const size = `${width}x${height}`;
  const inputs = {
    video: ["-f", "lavfi", "-i", `testsrc2=size=${size}:rate=25:duration=${seconds}`, "-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`, "-pix_fmt", "yuv420p", "-shortest"],
    audio: ["-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`],
    image: ["-f", "lavfi", "-i", `testsrc2=size=${size}`, "-frames:v", "1"],
  }[kind];
  if (!inputs) {
    throw new Error(`makeMedia knows no kind ${kind}.`);
  }
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const run = spawnSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...inputs, file], { encoding: "utf8" });
  if (run.error || run.status !== 0) {
    throw new Error(`ffmpeg could not make ${file}: ${run.error?.message ?? run.stderr.trim()}`);
  }
  return file;
}

// What ffprobe reads of a media file: its duration in seconds and its streams (codec type,
// codec name, width, height).
export function probeMedia(file) {
  const run = spawnSync(
    "ffprobe",
    ["-v", "error", "-show_entries", "format=duration,format_name:stream=codec_type,codec_name,width,height", "-of", "json", file],
    { encoding: "utf8" },
  );
  if (run.error || run.status !== 0) {
    throw new Error(`ffprobe could not read ${file}: ${run.error?.message ?? run.stderr.trim()}`);
  }
  const answer = JSON.parse(run.stdout);
  return { duration: Number(answer.format?.duration ?? 0), formatName: answer.format?.format_name ?? "", streams: answer.streams ?? [] };
}

// A stand-in for the link tools' script runtime, which is not on this machine: the helper set-up
// finishes, and no journey job runs it.
export function placeBunStandIn(sandbox) {
  fs.writeFileSync(path.join(sandbox.tools, "bun"), "#!/bin/sh\nexit 0\n", { mode: 0o755 });
}

// Environment for journeys that fetch from a loopback server: no proxy in the way.
export const noProxy = { http_proxy: "", https_proxy: "", all_proxy: "", HTTP_PROXY: "", HTTPS_PROXY: "", ALL_PROXY: "" };

// Real helpers behind a gate, so a stop always comes with a known number of files done. For each
// gated helper: `workTest` execs the real program for the runs that do no file's work (version
// probes), `input` sets $input to the run's file. The first `passing` work runs go straight
// through; the next one marks itself held and waits for the gate to open. Each finished work run
// logs its input.
export const helperGates = {
  qpdf: { workTest: 'case "$1" in @*) ;; *) exec "$real" "$@" ;; esac', input: 'input=$2' },
  ffmpeg: {
    workTest: 'case " $* " in *" -i "*) ;; *) exec "$real" "$@" ;; esac',
    input: 'input=; previous=; for arg in "$@"; do [ "$previous" = -i ] && input=$arg; previous=$arg; done',
  },
  gs: {
    workTest: 'case " $* " in *" -sDEVICE=pdfwrite "*) ;; *) exec "$real" "$@" ;; esac',
    input: 'input=; for arg in "$@"; do input=$arg; done',
  },
};

// Writes the gated stand-in for `name` into the sandbox's tools folder, in front of the real
// program in its bin folder (setup.helpers "fake" with the helper among systemHelpers).
export function placeGatedHelper(sandbox, name, passing) {
  const state = path.join(sandbox.tools, `.gate-${name}`);
  fs.mkdirSync(state, { recursive: true });
  const script = [
    "#!/bin/sh",
    `real='${path.join(sandbox.bin, name)}'`,
    `state='${state}'`,
    helperGates[name].workTest,
    helperGates[name].input,
    'count=0; [ -f "$state/count" ] && read count < "$state/count"',
    'count=$((count + 1)); printf "%s\\n" "$count" > "$state/count"',
    `if [ "$count" -gt ${passing} ] && [ ! -e "$state/open" ]; then`,
    '  : > "$state/held"',
    '  while [ ! -e "$state/open" ]; do sleep 0.05; done',
    "fi",
    '"$real" "$@"',
    "status=$?",
    '[ "$status" -eq 0 ] && printf "%s\\n" "$input" >> "$state/done"',
    'exit "$status"',
    "",
  ].join("\n");
  fs.writeFileSync(path.join(sandbox.tools, name), script, { mode: 0o755 });
}

// The gate of a placed helper: wait until a run is held, open it, the inputs of finished runs.
export function helperGate(j, name) {
  const state = path.join(j.sandbox.tools, `.gate-${name}`);
  return {
    held: () => j.waitFor(() => fs.existsSync(path.join(state, "held")), { message: `a held ${name} run` }),
    open: () => fs.writeFileSync(path.join(state, "open"), ""),
    done: () => fs.readFileSync(path.join(state, "done"), "utf8").split("\n").filter(Boolean),
  };
}

// The set-up of journeys that run the system's real helpers behind the fake set-up; the page
// waits for the helpers. Spread it to add a key: { ...realHelpers, timeoutMs: 90000 }.
export const realHelpers = { helpers: "fake", systemHelpers: ["gs", "qpdf", "ffmpeg", "ffprobe", "yt-dlp"], wait: "helpers" };

// Opens a tool from the sidebar.
export function openTool(j, toolId) {
  return j.page.locator(`[data-sidebar-tool-id="${toolId}"]`).first().click();
}

// Answers the next folder dialog with `folder`, clicks Select Folder and waits for a ready row.
export async function selectFolder(j, folder) {
  await j.answerDialogs([folder]);
  await j.page.getByRole("button", { name: "Select Folder" }).click();
  await j.page.locator('.app-entry[data-status="ready"]').first().waitFor();
}

// Opens the tool, selects `folder` and clicks Next Step `steps` times: the frame most journeys
// start with.
export async function startWithFolder(j, toolId, folder, { steps = 1 } = {}) {
  await openTool(j, toolId);
  await selectFolder(j, folder);
  for (let step = 0; step < steps; step += 1) {
    await j.page.getByRole("button", { name: "Next Step" }).click();
  }
}

// Clicks the tool's run button and waits for the success page.
export async function runToSuccess(j, button) {
  await j.page.getByRole("button", { name: button, exact: true }).click();
  await j.page.locator('[data-results-page="success"]').waitFor();
}

// The request of the first start_job call the page made.
export async function startedRequest(j) {
  return (await j.calls()).find((call) => call.name === "start_job").args.request;
}

// Opens the edit sequence overlay from the options step and removes the edits named (by their
// labels) that the template brought along; the overlay.
export async function openEditSequence(j, remove = []) {
  await j.page.getByRole("button", { name: "Create a custom sequence" }).click();
  const overlay = j.page.getByRole("dialog", { name: "Build your edit sequence" });
  await overlay.waitFor();
  for (const label of remove) {
    const named = new RegExp(`^Remove ${label.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}, edit \\d+$`);
    await overlay.getByRole("button", { name: named }).first().click();
  }
  return overlay;
}

// Closes an overlay with Done and waits for it to go.
export async function closeOverlay(overlay) {
  await overlay.getByRole("button", { name: "Done" }).click();
  await overlay.waitFor({ state: "detached" });
}
