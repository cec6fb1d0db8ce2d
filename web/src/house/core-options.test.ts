// Every key of a job request the page builds is one the core declares for that tool: a key the
// core does not read would be dropped without a word, so a misspelt one fails here. The core's
// declarations come from its tool list (core-tools.json's "options", vite.config.ts).
import { describe, expect, it } from "vitest";
import type { RunResult, StartJobRequest } from "../api/types";
import { pageTools } from "../tools";
import { buildResumeStartJobRequest, buildStartJobRequestWithCookies } from "../actions/app-wizard-logic";
import { toolOffersNewFolder, type DestinationMode } from "../domain/destination";
import { createInputEntry } from "../domain/tool-input";
import { getToolWizardConfig } from "../domain/wizard-config";
import { wizardSlots } from "../domain/wizard-slots";
import type { ToolWizardState } from "../domain/wizard-state";
import { toolRecord, type TestRecord } from "../testing/tool-records";

type Declared = NonNullable<(typeof __CORVANTHEL_CORE_TOOL_OPTIONS__)[string]>;

function declaredOptions(toolId: string): Declared {
  const declared = __CORVANTHEL_CORE_TOOL_OPTIONS__[toolId];
  if (!Array.isArray(declared)) {
    throw new Error(`The core's tool list declares no options for "${toolId}": build the core again (make build).`);
  }
  return declared;
}

// The request's keys the declarations do not read: option keys read from the option map (by key
// or second key), the preset where a declaration reads it, the request's folder where one is a
// folder (read from the request, never from the option map).
function undeclaredKeys(request: StartJobRequest, declared: Declared): string[] {
  const fromMap = new Set(declared.filter((option) => option.source !== "preset" && option.kind !== "folder").flatMap((option) => (option.alias ? [option.key, option.alias] : [option.key])));
  const stray = Object.keys(request.options ?? {}).filter((key) => !fromMap.has(key)).map((key) => `options.${key}`);
  if (request.preset !== undefined && !declared.some((option) => option.source !== "options")) {
    stray.push("preset");
  }
  if (request.output_dir !== undefined && !declared.some((option) => option.kind === "folder")) {
    stray.push("output_dir");
  }
  return stray;
}

const readyFiles = (...paths: string[]) => paths.map((path) => ({ ...createInputEntry(path, "file", "ready"), discoveredPaths: [path] }));

// What the general destination sends to every tool and these tools do not take: a new folder's
// name where a new folder is refused or is the one chosen folder, and the splitter's conflict
// choice (its names are always kept apart). A dry run names them among the ignored keys.
const notTakenByTool: Record<string, readonly string[]> = {
  pdf_split: ["options.new_folder_name", "options.conflict_mode"],
  audio_edit: ["options.new_folder_name"],
  video_convert: ["options.new_folder_name"],
  video_from_audio: ["options.new_folder_name"],
};

const stoppedResult = (more: Partial<RunResult>): RunResult => ({
  ok: false, cancelled: true, message: "", summary: "", output_path: "", output_count: 1, bytes_before: 0, bytes_after: 0, ...more,
});

// Records of a tool's own that reach keys the frame's records do not.
const ownRecords: Record<string, Array<Partial<TestRecord>>> = {
  pdf_password: [
    { passwordMode: "unlock", password: "pw", passwordDestination: { mode: "output_directory", outputDirectory: "/out", uniqueSubstring: "mark" } },
    { passwordMode: "protect", password: "pw", passwordConfirm: "pw" },
  ],
  media_download: [{ mediaOutputDirectory: "/dl", mediaUniqueSubstring: "mark", safeFilenames: true, resumeUrlIndex: 2 }],
  cleanup_disk: [{ cleanupScanPreset: "deep", cleanupExtraRoots: ["/data"] }],
};

// Each request the page would send for the tool: a started wizard with files, links and a file
// to write, in each destination mode it offers, its scan and its clean-up, and its resumes.
function typicalRequests(toolId: string): Array<{ name: string; request: StartJobRequest }> {
  const config = getToolWizardConfig(toolId);
  const { inputs, destination } = wizardSlots(toolId);
  const started = toolRecord(toolId, {
    inputEntries: readyFiles("/in/a", "/in/b"),
    visualEntries: readyFiles("/in/1.png"),
    urls: ["https://a.test/1", "https://a.test/2"],
    outputFile: "/out/joined",
  });
  const records: Array<[string, ToolWizardState]> = [["started", started]];
  if (config.usesDestinationOverlay) {
    const modes: DestinationMode[] = ["in_place_suffix", "output_directory", ...(toolOffersNewFolder(toolId) ? (["new_folder"] as const) : [])];
    for (const mode of modes) {
      records.push([mode, { ...started, destination: { ...started.destination, mode, outputDirectory: "/out" } }]);
    }
  }
  for (const [index, own] of (ownRecords[toolId] ?? []).entries()) {
    records.push([`own ${index + 1}`, { ...started, ...own }]);
  }
  const phases: Array<[string, ToolWizardState]> = [];
  for (const [name, record] of records) {
    if (inputs.startScan) {
      phases.push([`${name}, scan`, inputs.startScan(record)]);
    }
    if (destination.startCleanup) {
      phases.push([`${name}, clean-up`, destination.startCleanup(record)]);
    }
  }
  const requests = [...records, ...phases].map(([name, record]) => ({ name, request: buildStartJobRequestWithCookies(toolId, record, "firefox") }));
  const resumes: Array<[string, RunResult]> = [
    ["resume of files", stoppedResult({ pending_input_paths: ["/in/b"] })],
    ["resume of links", stoppedResult({ pending_urls: ["https://a.test/2"] })],
    ["resume from a link index", stoppedResult({ resume_url_index: 1 })],
  ];
  for (const [name, result] of resumes) {
    const request = buildResumeStartJobRequest(toolId, { ...started, result });
    if (request) {
      requests.push({ name, request });
    }
  }
  return requests;
}

describe("the page's job requests and the core's declared options", () => {
  for (const tool of pageTools) {
    it(`${tool.id}: every key it sends is one the core declares`, () => {
      const declared = declaredOptions(tool.id);
      const requests = typicalRequests(tool.id);
      expect(requests.some(({ request }) => Object.keys(request.options ?? {}).length > 0)).toBe(true);
      const known = notTakenByTool[tool.id] ?? [];
      const stray = requests.flatMap(({ name, request }) =>
        undeclaredKeys(request, declared)
          .filter((key) => !known.includes(key))
          .map((key) => `${name}: ${key}`),
      );
      expect(stray).toEqual([]);
    });
  }

  it("name a misspelt key, a preset, a folder and the folder's old key where nothing reads them", () => {
    const declared: Declared = [
      { key: "destination_mode", kind: "choice", source: "options" },
      { key: "operations", kind: "text", source: "options", alias: "edit_operations" },
    ];
    const request: StartJobRequest = {
      tool_id: "any",
      inputs: [],
      urls: [],
      dry_run: false,
      preset: "low",
      output_dir: "/out",
      options: { destination_mode: "in_place_suffix", edit_operations: "[]", qualty: "high", destination_folder: "/out" },
    };
    expect(undeclaredKeys(request, declared)).toEqual(["options.qualty", "options.destination_folder", "preset", "output_dir"]);
    expect(undeclaredKeys(request, [...declared, { key: "preset", kind: "choice", source: "preset" }, { key: "output_dir", kind: "folder", source: "options" }])).toEqual([
      "options.qualty",
      "options.destination_folder",
    ]);
  });
});
