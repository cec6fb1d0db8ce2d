import { afterEach, describe, expect, it } from "vitest";
import type { StartJobRequest } from "../../api/types";
import { withToolWizardState } from "../../domain/app-state";
import { buildStartJobRequestWithCookies } from "../../actions/app-wizard-logic";
import { pageSlots } from "../../page-slots";
import { startedPage, type StartedPage } from "../../testing/started-page";
import { resetToolWizard } from "../../actions/wizard-actions";
import {
  mediaDownloadDestinationSummaryItems,
  parseMediaDownloadDestinationPreference,
  prepareMediaDownloadDestinationDefaults,
  serializeMediaDownloadDestinationPreference,
  wizardForMediaDownloadReset,
} from "./rules";
import { getToolWizardState } from "../../domain/wizard";
import { splitLinkText } from "../../domain/tool-input";
import type { MediaDownloadState } from "./rules-record";
import { type TestRecord, toolRecord } from "../../testing/tool-records";

const record = (overrides: Partial<MediaDownloadState> = {}): MediaDownloadState => ({
  ...toolRecord("media_download"),
  ...overrides,
});

const saved = (folder: string, uniqueSubstring = "cvnl") => ({ savedDestination: { folder, uniqueSubstring }, defaultSaveFolder: "/home/u/Desktop" });

describe("the link box", () => {
  it.each([
    ["repeats, blank lines and blanks around a link", "https://a\n\n  https://b  \nhttps://a\n   \n", ["https://a", "https://b"]],
    ["Windows line ends", "https://a\r\nhttps://b\r\n", ["https://a", "https://b"]],
    ["only blanks", " \n\t\n", []],
    ["a link holding markup characters stays as typed", "https://x/?a=1&amp;b=<2>", ["https://x/?a=1&amp;b=<2>"]],
  ])("%s", (_name, text, links) => {
    expect(splitLinkText(text)).toEqual(links);
  });
});

describe("the remembered download folder", () => {
  it.each([
    ["empty values", "folder=;unique=", { folder: "", uniqueSubstring: "cvnl" }],
    ["nothing stored", undefined, { folder: "", uniqueSubstring: "cvnl" }],
    ["blanks around values and unknown keys", " folder= /a/b ; other=1; unique= mine ", { folder: "/a/b", uniqueSubstring: "mine" }],
  ])("reads %s", (_name, text, settings) => {
    expect(parseMediaDownloadDestinationPreference(text)).toEqual(settings);
  });

  it.each(["/home/u/out;part=2", "/home/u/100%;=%3B", "/plain/folder"])("keeps the folder %s whole through a save and a read", (folder) => {
    const text = serializeMediaDownloadDestinationPreference({ folder, uniqueSubstring: " w;x " });
    expect(text.split(";")).toHaveLength(2);
    expect(parseMediaDownloadDestinationPreference(text)).toEqual({ folder, uniqueSubstring: "w;x" });
  });

  it("writes a blank word as the default one", () => {
    expect(serializeMediaDownloadDestinationPreference({ folder: " /a ", uniqueSubstring: "  " })).toBe("folder=/a;unique=cvnl");
  });

  it.each([
    ["the chosen folder first", record({ mediaOutputDirectory: " /chosen " }), saved("/saved"), "/chosen"],
    ["then the saved one", record(), saved(" /saved "), "/saved"],
    ["then the default save folder", record(), saved(""), "/home/u/Desktop"],
    ["else none", record(), { savedDestination: { folder: "", uniqueSubstring: "cvnl" }, defaultSaveFolder: undefined }, ""],
  ])("fills the folder: %s", (_name, given, context, folder) => {
    const next = prepareMediaDownloadDestinationDefaults(given, context);
    expect(next.mediaOutputDirectory).toBe(folder);
  });

  it.each([
    ["the effective folder, with the default when none is chosen", "", "/home/u/Desktop", "w", ["Save everything into /home/u/Desktop.", 'Get a unique name with "w" and a timestamp if a file with that name already exists.']],
    ["no folder at all", " ", undefined, " ", ["No folder selected yet", "Get a unique name with a timestamp if a file with that name already exists."]],
  ])("summarises %s", (_name, folder, fallback, word, texts) => {
    const items = mediaDownloadDestinationSummaryItems({ folder, uniqueSubstring: word }, fallback);
    expect(items.map((item) => item.text)).toEqual(texts);
    expect(items[0].tone).toBe(texts[0] === "No folder selected yet" ? "issue" : "ok");
  });

  it("a reset after a finished download clears the links and switches and keeps the folder", () => {
    const finished = record({
      activeStep: "results",
      urlText: "https://a",
      urls: ["https://a"],
      preset: "audio_only",
      safeFilenames: true,
      convertForCompatibility: true,
      resumeUrlIndex: 2,
      mediaOutputDirectory: "/mine",
      result: { ok: true, cancelled: false, message: "", summary: "", output_path: "", output_count: 1, bytes_before: 0, bytes_after: 0 },
    });
    const next = wizardForMediaDownloadReset(finished, saved("/saved"));
    expect(next).toMatchObject({
      activeStep: "input",
      urlText: "",
      urls: [],
      preset: "best",
      safeFilenames: false,
      convertForCompatibility: false,
      resumeUrlIndex: undefined,
      result: undefined,
      mediaOutputDirectory: "/mine",
    });
  });
});

describe("the link download request", () => {
  it.each([
    [
      "a first run: the default save folder, auto cookies, no start index",
      record({ urls: ["https://a"], mediaDefaultSaveFolder: "/home/u/Desktop", mediaUniqueSubstring: " " }),
      "",
      { output_dir: "/home/u/Desktop", cookies: "auto", start: undefined, unique: "cvnl" },
    ],
    [
      "a resume from the second link, cookies trimmed",
      record({ urls: ["https://a", "https://b"], resumeUrlIndex: 1, mediaOutputDirectory: " /dl ", safeFilenames: true }),
      " firefox ",
      { output_dir: "/dl", cookies: "firefox", start: "1", unique: "cvnl" },
    ],
    ["index 0 and no folder at all", record({ urls: ["https://a"], resumeUrlIndex: 0 }), "auto", { output_dir: undefined, cookies: "auto", start: undefined, unique: "cvnl" }],
  ])("%s", (_name, given, browser, expected) => {
    const request = buildStartJobRequestWithCookies("media_download", given, browser);
    expect(request.urls).toEqual(given.urls);
    expect(request.preset).toBe("best");
    expect(request.output_dir).toBe(expected.output_dir);
    expect(request.options).toMatchObject({
      safe_filenames: String(given.safeFilenames),
      convert_for_compatibility: "false",
      unique_substring: expected.unique,
      cookies_browser: expected.cookies,
    });
    expect(request.options?.start_url_index).toBe(expected.start);
  });
});

describe("the link download screens", () => {
  let page: StartedPage;
  afterEach(() => {
    page?.controller.dispose();
    document.body.innerHTML = "";
  });
  const wizard = () => getToolWizardState<TestRecord>(page.controller.state, "media_download");
  const click = (selector: string) => page.root.querySelector<HTMLElement>(selector)!.click();
  const type = (selector: string, value: string) => {
    const field = page.root.querySelector<HTMLInputElement | HTMLTextAreaElement>(selector)!;
    field.value = value;
    field.dispatchEvent(new Event("input", { bubbles: true }));
  };

  it("sends a link holding markup characters as typed, once into the text area", async () => {
    page = await startedPage({ slots: pageSlots });
    page.controller.openTool("media_download");
    type("#link-input-media_download", "https://x/?q=a&amp;b<c>\n");
    expect(page.root.querySelector("textarea")!.value).toBe("https://x/?q=a&amp;b<c>\n");
    page.fake.answer("start_job", { job_id: 1, tool_id: "media_download", state: "running", progress: 0, message: "" });
    click('[data-action="wizard-next"]');
    click('[data-action="wizard-next"]');
    click('[data-action="wizard-next"]');
    await new Promise((resolve) => setTimeout(resolve, 0));
    const request = page.fake.calls.find((call) => call.name === "start_job")?.args as { request: StartJobRequest };
    expect(request.request.urls).toEqual(["https://x/?q=a&amp;b<c>"]);
    expect(request.request.output_dir).toBe("/home/u/Desktop");
  });

  it("Done waits for a folder, saves the escaped text, and a reset refills the folder from it", async () => {
    page = await startedPage({ slots: pageSlots, appInfo: { default_save_folder: "" } });
    page.controller.update((state) =>
      withToolWizardState(state, "media_download", { ...toolRecord("media_download"), activeStep: "destination", urls: ["https://a"] }),
    );
    page.controller.openTool("media_download");
    expect(page.root.querySelector('[data-action="wizard-next"]')!.getAttribute("aria-disabled")).toBe("true");
    click('[data-action="open-media-destination-overlay"]');
    const done = () => page.root.querySelector<HTMLElement>('[data-action="close-media-destination-overlay"]')!;
    expect(done().getAttribute("aria-disabled")).toBe("true");
    expect(done().dataset.tooltip).toBe("Choose a folder to continue.");
    type("#media-destination-folder-media_download", "/a;b=c");
    type("#media-destination-unique-media_download", "mine");
    done().click();
    expect(wizard().mediaDestinationOverlayOpen).toBe(false);
    const save = page.fake.calls.find((call) => call.name === "save_preferences");
    expect(JSON.stringify(save?.args)).toContain("folder=/a%3Bb%3Dc;unique=mine");
    page.controller.update((state) => ({
      ...state,
      preferences: { default_file_ordering: "filename_asc", values: { destination_media_download: "folder=/a%3Bb%3Dc;unique=mine" } },
    }));
    resetToolWizard(page.controller, "media_download");
    expect(wizard()).toMatchObject({ activeStep: "input", urls: [], mediaOutputDirectory: "/a;b=c" });
  });
});
