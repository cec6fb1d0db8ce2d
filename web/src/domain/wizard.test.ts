import { describe, expect, it } from "vitest";
import type { HelpersSetupState } from "./helpers-setup";
import { readyHelpersSetupState } from "./helpers-setup";
import { createInputEntry, type ToolInputEntry } from "./tool-input";
import { buildWizardView, createToolWizardState, jumpToStep, nextWizardStep, previousWizardStep, stepBack, wizardStepOrder } from "./wizard";
import { type WizardStepId } from "./wizard-state";
import { getToolWizardConfig, toolWizardConfigs } from "./wizard-config";
import { pageTools } from "../tools";
import { serializeMergeDestination } from "./combine-order";
import { wizardSlots } from "./wizard-slots";
import { type TestRecord, toolRecord } from "../testing/tool-records";

const running: HelpersSetupState = { status: "running", progress: { completed: 1, total: 3, message: "" }, errorMessage: "" };
const failed: HelpersSetupState = { status: "failed", progress: { completed: 0, total: 0, message: "" }, errorMessage: "x" };

function record(toolId: string, change: Partial<TestRecord> = {}): TestRecord {
  return { ...toolRecord(toolId), ...change };
}

function readyFiles(count: number): ToolInputEntry {
  return {
    ...createInputEntry("/f", "folder", "ready"),
    discoveredPaths: Array.from({ length: count }, (_, index) => `/f/${index}.pdf`),
  };
}

describe("wizard steps", () => {
  const middle = {
    pdf_compress: "options",
    pdf_merge: "order",
    pdf_split: "options",
    pdf_password: "options",
    audio_convert: "options",
    audio_edit: "options",
    video_convert: "options",
    video_merge: "order",
    video_from_audio: "visuals",
    video_edit: "options",
    media_download: "options",
    duplicate_file_finder: "options",
    temp_files_cleaner: "options",
    cleanup_disk: "options",
  } as const;
  const labels: Record<string, string> = {
    pdf_compress: "Make files smaller",
    pdf_merge: "Combine files",
    pdf_split: "Split pages",
    pdf_password: "Lock PDF files",
    audio_convert: "Convert audio files",
    audio_edit: "Edit audio files",
    video_convert: "Convert video files",
    video_merge: "Combine videos",
    video_from_audio: "Create videos",
    video_edit: "Edit video files",
    media_download: "Download",
    // The clean-up steps name their own action.
    duplicate_file_finder: "Run cleanup",
    temp_files_cleaner: "Run cleanup",
    cleanup_disk: "I'm done cleaning",
  };

  it("has a configuration for each of the page's tools", () => {
    expect(Object.keys(toolWizardConfigs).sort()).toEqual(pageTools.map((tool) => tool.id).sort());
  });

  for (const [toolId, step] of Object.entries(middle)) {
    it(`${toolId}: input, ${step}, destination, running, results; three stepper steps and its label`, () => {
      const config = getToolWizardConfig(toolId);
      expect(wizardStepOrder(config)).toEqual(["input", step, "destination", "running", "results"]);
      const view = buildWizardView(config, record(toolId, { activeStep: "destination" }), readyHelpersSetupState);
      expect(view.stepper.length).toBe(3);
      expect(view.primaryLabel).toBe(labels[toolId]);
    });
  }

  it("an unknown tool has only input, running and results", () => {
    const config = getToolWizardConfig("nope");
    expect(config).toEqual({ toolId: "nope", steps: ["input"] });
    expect(wizardStepOrder(config)).toEqual(["input", "running", "results"]);
    const view = buildWizardView(config, record("nope"), readyHelpersSetupState);
    expect(view.stepper.map((entry) => [entry.title, entry.status])).toEqual([["Choose files", "active"]]);
    expect(view.primaryLabel).toBe("Next Step");
  });

  it("a configuration of an input and a destination step counts two steps", () => {
    const config = { toolId: "x", steps: ["input", "destination"] as const, usesDestinationOverlay: true };
    expect(wizardStepOrder(config)).toEqual(["input", "destination", "running", "results"]);
    const view = buildWizardView(config, { ...record("x"), toolId: "x" }, readyHelpersSetupState);
    expect(view.stepper.length).toBe(2);
  });

  it("moves next and back within the order, staying at the ends", () => {
    const config = getToolWizardConfig("pdf_compress");
    const cases: Array<[WizardStepId, WizardStepId, WizardStepId]> = [
      ["input", "options", "input"],
      ["destination", "running", "options"],
      ["results", "results", "running"],
      ["order", "input", "input"],
    ];
    for (const [from, next, previous] of cases) {
      expect([nextWizardStep(config, from), previousWizardStep(config, from)]).toEqual([next, previous]);
    }
  });

  it("labels, heading and footer as the tool configures them", () => {
    const config = getToolWizardConfig("pdf_compress");
    const first = buildWizardView(config, record("pdf_compress"), readyHelpersSetupState);
    expect(first.heading).toBeUndefined();
    expect([first.activeStepperIndex, first.isPreviousEnabled, first.previousHint]).toEqual([0, false, "You're on the first step."]);
    const options = buildWizardView(config, record("pdf_compress", { activeStep: "options" }), readyHelpersSetupState);
    expect(options.stepper.map((entry) => entry.status)).toEqual(["complete", "active", "pending"]);
    expect(options.stepper.map((entry) => entry.connectorHighlighted)).toEqual([false, true, false]);
    expect(options.heading?.title).toBe("Choose quality");
    expect(options.heading?.infoHint).toContain("typical estimates");
    const results = buildWizardView(config, record("pdf_compress", { activeStep: "results" }), readyHelpersSetupState);
    expect([results.showsFrame, results.primaryLabel]).toEqual([false, "Done"]);
    expect(buildWizardView(getToolWizardConfig("pdf_merge"), record("pdf_merge", { activeStep: "order" }), readyHelpersSetupState).heading).toBeUndefined();
  });
});

describe("whether the primary button advances", () => {
  const cases: Array<{ name: string; toolId: string; change: Partial<TestRecord>; helpers?: HelpersSetupState; enabled: boolean; hint: string }> = [
    { name: "nothing chosen", toolId: "pdf_compress", change: {}, enabled: false, hint: "Choose at least one file or folder to continue." },
    { name: "one file on a PDF tool", toolId: "pdf_compress", change: { inputEntries: [readyFiles(1)] }, enabled: true, hint: "" },
    { name: "one file on Combine PDFs", toolId: "pdf_merge", change: { inputEntries: [readyFiles(1)] }, enabled: false, hint: "Add at least two PDF files, supported images, or folders to continue." },
    { name: "one file on Combine Videos", toolId: "video_merge", change: { inputEntries: [readyFiles(1)] }, enabled: false, hint: "Add at least two video files or folders to continue." },
    { name: "a scanning entry beside a ready one", toolId: "pdf_compress", change: { inputEntries: [readyFiles(3), createInputEntry("/g", "folder")] }, enabled: false, hint: "Wait for folder scanning to finish." },
    { name: "no folder for the finder", toolId: "duplicate_file_finder", change: {}, enabled: false, hint: "Choose at least one folder to continue." },
    { name: "no links", toolId: "media_download", change: {}, enabled: false, hint: "Paste at least one link to continue." },
    { name: "link text", toolId: "media_download", change: { urlText: "https://a" }, enabled: true, hint: "" },
    { name: "links with and without a scheme", toolId: "media_download", change: { urlText: "x", urls: ["https://a.example/v?id=1", "example.com/watch?v=2", "http://127.0.0.1:8080/clip"] }, enabled: true, hint: "" },
    { name: "a line that is not a link", toolId: "media_download", change: { urlText: "x", urls: ["https://a.example/v", "not a link"] }, enabled: false, hint: '"not a link" is not a link. Paste one web address per line.' },
    { name: "a word without a host", toolId: "media_download", change: { urlText: "x", urls: ["hello"] }, enabled: false, hint: '"hello" is not a link. Paste one web address per line.' },
    { name: "a scan depth is chosen from the start", toolId: "temp_files_cleaner", change: {}, enabled: true, hint: "" },
    { name: "helpers still setting up, PDF tool destination", toolId: "pdf_compress", change: { activeStep: "destination" }, helpers: running, enabled: false, hint: "Waiting for tools to download..." },
    { name: "helpers failed, PDF tool destination", toolId: "pdf_compress", change: { activeStep: "destination" }, helpers: failed, enabled: false, hint: "Helper tools could not be set up. Choose Try again above." },
    { name: "helpers still setting up, options step works", toolId: "pdf_compress", change: { activeStep: "options" }, helpers: running, enabled: true, hint: "" },
    { name: "helpers still setting up, the disk clean-up's last step", toolId: "cleanup_disk", change: { activeStep: "destination" }, helpers: running, enabled: true, hint: "" },
    { name: "one folder without a folder", toolId: "pdf_compress", change: { activeStep: "destination", destination: { mode: "output_directory", suffix: "-c", outputDirectory: " ", newFolderName: "c" } }, enabled: false, hint: "Choose where files should be saved." },
    { name: "the finder without a scan", toolId: "duplicate_file_finder", change: { activeStep: "options" }, enabled: false, hint: "Scan results are not ready yet." },
    { name: "the finder with no groups", toolId: "duplicate_file_finder", change: { activeStep: "options", duplicateScanResult: { groups: [] } }, enabled: false, hint: "No duplicates were found. Choose different folders to scan again." },
    { name: "the cleaner with nothing reclaimable", toolId: "temp_files_cleaner", change: { activeStep: "options", tempScanResult: { total_bytes: 0 } }, enabled: false, hint: "Nothing reclaimable was found. Try a different scan depth or categories." },
    { name: "combine with a folder and the first name", toolId: "pdf_merge", change: { activeStep: "destination", mergeOutputDirectory: "/out" }, enabled: true, hint: "" },
    { name: "combine without a file name", toolId: "pdf_merge", change: { activeStep: "destination", mergeOutputDirectory: "/out", mergeOutputFilename: " " }, enabled: false, hint: "Choose a file name and folder for the combined PDF." },
  ];
  for (const item of cases) {
    it(item.name, () => {
      const view = buildWizardView(getToolWizardConfig(item.toolId), record(item.toolId, item.change), item.helpers ?? readyHelpersSetupState);
      expect([view.isPrimaryEnabled, view.blockedHint, view.showsHelpersWait]).toEqual([
        item.enabled,
        item.hint,
        item.helpers !== undefined && item.change.activeStep === "destination" && item.toolId === "pdf_compress",
      ]);
    });
  }
});

describe("navigation", () => {
  it("back from the finder's options forgets the scan; back on the first step does nothing", () => {
    const config = getToolWizardConfig("duplicate_file_finder");
    const scanned = record("duplicate_file_finder", { activeStep: "options", duplicateScanResult: { groups: [1] }, duplicateConfirmOpen: true, duplicateConfirmAccepted: true });
    const back = stepBack(config, scanned);
    expect([back.activeStep, back.duplicateScanResult, back.duplicateConfirmOpen, back.duplicateConfirmAccepted]).toEqual(["input", undefined, false, false]);
    const first = record("duplicate_file_finder");
    expect(stepBack(config, first)).toBe(first);
  });

  it("jumps only back to a stepper step before the active one", () => {
    const config = getToolWizardConfig("pdf_compress");
    const at = record("pdf_compress", { activeStep: "destination" });
    expect(jumpToStep(config, at, "input").activeStep).toBe("input");
    for (const target of ["destination", "running", "results", "order", "elsewhere"]) {
      expect(jumpToStep(config, at, target)).toBe(at);
    }
    expect(jumpToStep(config, record("pdf_compress", { activeStep: "options" }), "destination").activeStep).toBe("options");
  });
});

describe("the first record", () => {
  it("takes the tool's preset and destination", () => {
    const cases = [
      ["audio_edit", "builtin-cleanup", "-edited"],
      ["video_convert", "mp4_balanced", "-converted"],
      ["pdf_compress", "medium", "-compressed"],
      ["media_download", "best", "-compressed"],
      ["pdf_split", "", "-compressed"],
    ];
    for (const [toolId, preset, suffix] of cases) {
      const first = record(toolId);
      expect([first.preset, first.destination.suffix, first.activeStep, first.blockedHint]).toEqual([
        preset,
        suffix,
        "input",
        "Choose at least one file or folder to continue.",
      ]);
    }
    const stored = { destination_pdf_merge: serializeMergeDestination("", "/out") };
    const merge = createToolWizardState(getToolWizardConfig("pdf_merge"), undefined, wizardSlots("pdf_merge").destination.savedRecord?.(stored)) as TestRecord;
    expect([merge.mergeOutputFilename, merge.mergeOutputDirectory, merge.mergeOrderExcludedPaths]).toEqual(["merged", "/out", []]);
  });

  it("carries its own tool's fields only, fresh each time, with the tool's own first values", () => {
    const fieldsOf = (toolId: string) => Object.keys(pageTools.find((tool) => tool.id === toolId)?.fields?.() ?? {});
    for (const toolId of [...pageTools.map((tool) => tool.id), "nope"]) {
      const first = record(toolId);
      const own = fieldsOf(toolId);
      const others = pageTools.flatMap((tool) => fieldsOf(tool.id)).filter((field) => !own.includes(field));
      const missing = own.filter((field) => !Object.hasOwn(first, field));
      const foreign = others.filter((field) => Object.hasOwn(first, field));
      expect([toolId, missing, foreign]).toEqual([toolId, [], []]);
    }
    expect(record("pdf_merge").mergeOrderPaths).not.toBe(record("pdf_merge").mergeOrderPaths);
    expect(record("temp_files_cleaner").tempExpandedCategories).not.toBe(record("temp_files_cleaner").tempExpandedCategories);
    expect(record("audio_edit").audioEditOperations.length).toBeGreaterThan(0);
    expect(record("video_edit").videoEditOperations.length).toBeGreaterThan(0);
    expect(record("pdf_password").passwordDestination).toEqual({ mode: "in_place", outputDirectory: "", uniqueSubstring: "locked" });
    expect(Object.hasOwn(record("pdf_compress"), "passwordDestination")).toBe(false);
  });
});
