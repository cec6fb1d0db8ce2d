import { afterEach, describe, expect, it, vi } from "vitest";
import type { FakeTransport } from "../../api/fake-transport";
import type { ScanToolInputResult } from "../../api/types";
import type { AppController } from "../../app-controller";
import { pageSlots } from "../../page-slots";
import { startedPage } from "../../testing/started-page";

let fake: FakeTransport;
let root: HTMLElement;
let controller: AppController;

// scan_tool_input answers by path; a path missing from the table fails the call.
const scanned = (table: Record<string, Partial<ScanToolInputResult>>) => (args: unknown) => {
  const { path } = args as { path: string };
  if (!Object.hasOwn(table, path)) {
    throw "Lost the connection to Corvanthel.";
  }
  return {
    root_path: path,
    is_directory: false,
    accepted_paths: [],
    rejected_paths: [],
    matched_cap_hit: false,
    walk_budget_hit: false,
    error: null,
    permission_denied: false,
    ...table[path],
  };
};

async function openTool(
  toolId: string,
  table: Record<string, Partial<ScanToolInputResult>> = {},
  afterPaint?: (callback: () => void) => void,
): Promise<void> {
  ({ fake, root, controller } = await startedPage({
    slots: pageSlots,
    afterPaint,
    fileOrdering: "modified_desc",
    script: (transport) => {
      transport.answer("scan_tool_input", scanned(table));
      transport.answer("stat_paths", (args: unknown) => (args as { paths: string[] }).paths.length * 1000);
    },
  }));
  controller.openTool(toolId);
}

const settle = async () => {
  for (let i = 0; i < 10; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
};

async function pickFolder(path: string): Promise<void> {
  fake.answer("dialog.open", path);
  if (!root.querySelector('[data-action="choose-folder"]')) {
    root.querySelector<HTMLElement>('[data-action="toggle-input-add-more"]')!.click();
  }
  root.querySelector<HTMLElement>('[data-action="choose-folder"]')!.click();
  await settle();
}

async function drop(paths: string[]): Promise<void> {
  fake.emit("file-drop", { paths });
  await settle();
}

const rows = () =>
  Array.from(root.querySelectorAll<HTMLElement>(".app-entry")).map((row) => ({
    status: row.dataset.status,
    text: row.querySelector(".app-path")?.textContent,
  }));
const alerts = () => Array.from(root.querySelectorAll(".app-input-alert")).map((item) => item.textContent);
const wizard = () => controller.state.toolWizardStates;

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("the input step", () => {
  it("scans a chosen folder with the stored ordering and lists its files once, however often it is picked", async () => {
    await openTool("pdf_compress", { "/docs": { is_directory: true, accepted_paths: ["/docs/a.pdf", "/docs/b.pdf"] } });
    await pickFolder("/docs");
    await pickFolder("/docs");
    const scans = fake.calls.filter((call) => call.name === "scan_tool_input");
    expect(scans.map((call) => call.args)).toEqual([{ toolId: "pdf_compress", path: "/docs", fileOrdering: "modified_desc", inputRole: null }]);
    expect(rows()).toEqual([{ status: "ready", text: "/docs" }]);
    expect(root.querySelector(".app-input-heading")?.textContent).toBe("Selected PDFs (2)");
    expect(wizard().pdf_compress.totalInputBytes).toBe(2000);
    expect(root.querySelector('[data-action="wizard-next"]')?.getAttribute("aria-disabled")).toBeNull();
  });

  it("draws a scanned folder's ready row while its byte total is still being read", async () => {
    await openTool("pdf_compress", { "/docs": { is_directory: true, accepted_paths: ["/docs/a.pdf", "/docs/b.pdf"] } });
    fake.hold("stat_paths");
    await pickFolder("/docs");
    expect(rows()).toEqual([{ status: "ready", text: "/docs" }]);
    expect(wizard().pdf_compress.totalInputBytes).toBeUndefined();
    const [call] = fake.takeHeld("stat_paths");
    call.resolve(2000);
    await settle();
    expect(wizard().pdf_compress.totalInputBytes).toBe(2000);
  });

  it("asks for the byte total of a scanned folder only once its ready row is on screen", async () => {
    const paints: Array<() => void> = [];
    await openTool("pdf_compress", { "/docs": { is_directory: true, accepted_paths: ["/docs/a.pdf", "/docs/b.pdf"] } }, (callback) =>
      paints.push(callback),
    );
    await pickFolder("/docs");
    expect(rows()).toEqual([{ status: "ready", text: "/docs" }]);
    expect(fake.names()).not.toContain("stat_paths");
    paints.splice(0).forEach((paint) => paint());
    await settle();
    expect(fake.calls.filter((call) => call.name === "stat_paths").map((call) => call.args)).toEqual([{ paths: ["/docs/a.pdf", "/docs/b.pdf"] }]);
    expect(wizard().pdf_compress.totalInputBytes).toBe(2000);
  });

  it("shows and hides a folder's file names, as a list of all of them", async () => {
    await openTool("pdf_compress", { "/docs": { is_directory: true, accepted_paths: ["/docs/b <1>.pdf", "/docs/a.pdf"] } });
    await pickFolder("/docs");
    const toggle = () => root.querySelector<HTMLElement>('[data-action="toggle-input-folder"]')!;
    toggle().click();
    const list = root.querySelector(".app-entry-files")!;
    expect([list.getAttribute("role"), list.getAttribute("aria-label")]).toEqual(["list", "Files in docs"]);
    expect(Array.from(list.querySelectorAll("li"), (row) => [row.textContent, row.getAttribute("aria-posinset"), row.getAttribute("aria-setsize")])).toEqual([
      ["b <1>.pdf", "1", "2"],
      ["a.pdf", "2", "2"],
    ]);
    expect([toggle().getAttribute("aria-expanded"), toggle().getAttribute("aria-label")]).toEqual(["true", "Hide files in docs"]);
    toggle().click();
    expect(root.querySelector(".app-entry-files")).toBeNull();
    expect(toggle().getAttribute("aria-expanded")).toBe("false");
  });

  it("drops an empty folder with its alert", async () => {
    await openTool("pdf_split", { "/empty": { is_directory: true } });
    await pickFolder("/empty");
    expect(rows()).toEqual([]);
    expect(alerts()).toEqual(["No suitable files foundWe did not find any matching files in /empty."]);
  });

  it("a .txt dropped on Edit Video Files gives its sentence, also as the helper message", async () => {
    await openTool("video_edit", { "/in/notes.txt": { rejected_paths: ["/in/notes.txt"] } });
    await drop(["/in/notes.txt"]);
    expect(alerts()).toEqual([
      "This file type is not supported for video editing./in/notes.txtThis tool takes MP4, MOV, AVI, MKV, WEBM, WMV, FLV, M4V, MPG, MPEG and VOB files only.",
    ]);
    expect(controller.state.helperMessage).toBe("This file type is not supported for video editing.");
  });

  it("a partly refused folder shows its skipped count and the refused names", async () => {
    await openTool("video_convert", {
      "/clips": { is_directory: true, accepted_paths: ["/clips/a.mp4"], rejected_paths: ["/clips/fake.mp4"] },
    });
    await pickFolder("/clips");
    expect(root.querySelector(".app-entry .tag")?.textContent).toBe("1 skipped");
    expect(alerts()).toEqual(["Some video files were not recognized, so we did not add them.The files that were not recognized were:fake.mp4"]);
  });

  // The core takes any lone file for a PDF tool; the page holds it to the tool's types.
  it.each([
    {
      tool: "pdf_compress",
      paths: ["/in/song.mp3", "/in/a.PDF", "/in/photo.png"],
      listed: ["/in/a.PDF"],
      alert: "This file type is not supported./in/song.mp3/in/photo.pngThis tool takes PDF files only.",
    },
    {
      tool: "pdf_merge",
      paths: ["/in/photo.png", "/in/notes"],
      listed: ["/in/photo.png"],
      alert: "This file type is not supported./in/notesThis tool takes PDF, PNG, JPG, JPEG, WEBP and TIFF files only.",
    },
    {
      tool: "audio_edit",
      paths: ["/in/a.wav", "/in/clip.mp4"],
      listed: ["/in/a.wav"],
      alert: "This file type is not supported./in/clip.mp4This tool takes AAC, AIF, AIFF, FLAC, M4A, MP3, OGG, OPUS, WAV and WMA files only.",
    },
  ])("$tool leaves out at once a file of a type it cannot work, and says why", async ({ tool, paths, listed, alert }) => {
    await openTool(tool, Object.fromEntries(paths.map((path) => [path, { accepted_paths: [path] }])));
    await drop(paths);
    expect(rows()).toEqual(listed.map((text) => ({ status: "ready", text })));
    expect(root.querySelector(".app-input-heading")?.textContent).toMatch(/\(1\)$/);
    expect(alerts()).toEqual([alert]);
  });

  it("a failed call leaves an error row that can be removed, and the next path still scans", async () => {
    await openTool("pdf_compress", { "/ok.pdf": { accepted_paths: ["/ok.pdf"] } });
    await drop(["/gone", "/ok.pdf"]);
    expect(rows()).toEqual([
      { status: "error", text: "/gone" },
      { status: "ready", text: "/ok.pdf" },
    ]);
    expect(root.querySelector(".app-entry-error")?.textContent).toBe("Lost the connection to Corvanthel.");
    const remove = root.querySelector<HTMLElement>('[aria-label="Remove gone"]')!;
    remove.click();
    await settle();
    expect(rows()).toEqual([{ status: "ready", text: "/ok.pdf" }]);
  });

  it("an answer for an entry removed meanwhile changes nothing; pickers wait while busy", async () => {
    await openTool("pdf_compress", { "/slow": { is_directory: true, accepted_paths: ["/slow/a.pdf"] } });
    fake.hold("scan_tool_input");
    await drop(["/slow"]);
    expect(rows()).toEqual([{ status: "scanning", text: "/slow" }]);
    expect(root.querySelector(".app-input-busy")?.textContent).toBe("Scanning your folder…");
    root.querySelector<HTMLElement>('[data-action="toggle-input-add-more"]')!.click();
    expect(root.querySelector<HTMLButtonElement>('[data-action="choose-files"]')?.disabled).toBe(true);
    const next = root.querySelector('[data-action="wizard-next"]')!;
    expect([next.getAttribute("aria-disabled"), next.getAttribute("data-tooltip")]).toEqual(["true", "Wait for folder scanning to finish."]);
    const [call] = fake.takeHeld("scan_tool_input");
    controller.update((state) => ({
      ...state,
      toolWizardStates: { ...state.toolWizardStates, pdf_compress: { ...state.toolWizardStates.pdf_compress, inputEntries: [] } },
    }));
    call.resolve(scanned({ "/slow": { is_directory: true, accepted_paths: ["/slow/a.pdf"] } })({ path: "/slow" }));
    await settle();
    expect(wizard().pdf_compress.inputEntries).toEqual([]);
  });

  it("the tooltip of a waiting Next goes when the scan ends, and on another step", async () => {
    await openTool("pdf_compress", { "/slow": { is_directory: true, accepted_paths: ["/slow/a.pdf"] } });
    const bubble = () => document.querySelector<HTMLElement>("#app-tooltip");
    const hover = () => root.querySelector('[data-action="wizard-next"]')!.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
    fake.hold("scan_tool_input");
    await drop(["/slow"]);
    hover();
    expect([bubble()?.hidden, bubble()?.textContent]).toEqual([false, "Wait for folder scanning to finish."]);
    fake.takeHeld("scan_tool_input")[0].resolve(scanned({ "/slow": { is_directory: true, accepted_paths: ["/slow/a.pdf"] } })({ path: "/slow" }));
    await settle();
    expect(rows().map((row) => row.status)).toEqual(["ready"]);
    expect(bubble()?.hidden).toBe(true);

    root.querySelector<HTMLElement>('[aria-label="Remove slow"]')!.click();
    await settle();
    hover();
    expect(bubble()?.hidden).toBe(false);
    controller.openTool("pdf_split");
    await settle();
    expect(bubble()?.hidden).toBe(true);
  });

  it("the duplicate finder takes dropped folders, refuses dropped files, and scans nothing it picks", async () => {
    await openTool("duplicate_file_finder", {
      "/photos": { is_directory: true, error: "This tool does not support file discovery." },
      "/photos/a.jpg": { error: "This tool does not support file discovery." },
    });
    await drop(["/photos", "/photos/a.jpg"]);
    expect(rows().map((row) => row.status)).toEqual(["ready"]);
    expect(root.querySelector(".app-input-heading")?.textContent).toBe("Selected folder (1)");
    expect(alerts()).toEqual(["This file type is not supported./photos/a.jpg"]);
    const before = fake.calls.length;
    await pickFolder("/music");
    expect(fake.calls.slice(before).map((call) => call.name)).toEqual(["dialog.open"]);
    expect(root.querySelector(".app-input-heading")?.textContent).toBe("Selected folders (2)");
    // Folders are taken as they are: no file count that was never made, nothing to expand.
    const texts = Array.from(root.querySelectorAll(".app-entry"), (row) => row.querySelector(".app-entry-text")?.textContent);
    expect(texts).toEqual(["photos/photos", "music/music"]);
    expect(root.querySelectorAll('.app-entry [data-action="toggle-input-folder"]')).toHaveLength(0);
  });

  it("drops on the dashboard and the link download do nothing", async () => {
    await openTool("dashboard");
    await drop(["/a.pdf"]);
    controller.openTool("media_download");
    await drop(["/a.pdf"]);
    expect(fake.names()).not.toContain("scan_tool_input");
  });

  it("splits the link box into links, trimmed, without blanks and repeats", async () => {
    await openTool("media_download");
    const box = root.querySelector<HTMLTextAreaElement>("#link-input-media_download")!;
    box.value = " https://a \n\nhttps://b\nhttps://a\n";
    box.dispatchEvent(new Event("input", { bubbles: true }));
    expect(wizard().media_download.urls).toEqual(["https://a", "https://b"]);
  });
});
