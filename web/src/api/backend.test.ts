import { afterEach, describe, expect, it, vi } from "vitest";
import { createBackend, findShell, formatThrownError, httpTokenMetaName, type BackendApi } from "./backend";
import { createFakeTransport } from "./fake-transport";
import { createHttpTransport, lostConnectionText } from "./http-transport";

afterEach(() => {
  delete window.__CORVANTHEL__;
  document.head.innerHTML = "";
  vi.unstubAllGlobals();
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("command calls", () => {
  const scanAnswer = {
    root_path: "/d",
    is_directory: true,
    accepted_paths: [],
    rejected_paths: [],
    matched_cap_hit: false,
    walk_budget_hit: false,
    error: null,
    permission_denied: false,
  };
  const cases: Array<{
    name: string;
    run: (api: BackendApi) => Promise<unknown>;
    command: string;
    args?: unknown;
    answer?: unknown;
  }> = [
    { name: "app info", run: (api) => api.getAppInfo(), command: "get_app_info" },
    { name: "activity", run: (api) => api.getActivitySummary(), command: "get_activity_summary" },
    { name: "preferences", run: (api) => api.getPreferences(), command: "get_preferences" },
    {
      name: "one preference key only",
      run: (api) => api.savePreferences({ theme: "dark" }),
      command: "save_preferences",
      args: { values: { theme: "dark" } },
    },
    {
      name: "start job",
      run: (api) => api.startJob({ tool_id: "pdf_split", inputs: ["/a.pdf"], urls: [], dry_run: false }),
      command: "start_job",
      args: { request: { tool_id: "pdf_split", inputs: ["/a.pdf"], urls: [], dry_run: false } },
    },
    { name: "cancel", run: (api) => api.cancelJob(), command: "cancel_job" },
    { name: "clear", run: (api) => api.clearJob(), command: "clear_job" },
    { name: "job state", run: (api) => api.getJobState(), command: "get_job_state" },
    { name: "audio templates", run: (api) => api.getAudioTemplates(), command: "get_audio_templates" },
    { name: "video templates", run: (api) => api.getVideoTemplates(), command: "get_video_templates" },
    { name: "update check", run: (api) => api.checkUpdateRemote(), command: "check_update_remote" },
    { name: "update log", run: (api) => api.getUpdateLogPath(), command: "get_update_log_path" },
    {
      name: "install update",
      run: (api) => api.beginInstallUpdate("https://x/y.deb"),
      command: "begin_install_update_command",
      args: { installerUrl: "https://x/y.deb" },
    },
    { name: "js runtime", run: (api) => api.checkMediaJsRuntime(), command: "check_media_js_runtime" },
    {
      name: "browser cookies",
      run: (api) => api.checkMediaBrowserCookies("firefox"),
      command: "check_media_browser_cookies",
      args: { cookiesBrowser: "firefox" },
    },
    { name: "browsers", run: (api) => api.detectMediaCookieBrowsers(), command: "detect_media_cookie_browsers" },
    {
      name: "disk access settings",
      run: (api) => api.openFullDiskAccessSettings(),
      command: "open_full_disk_access_settings",
    },
    {
      name: "video size",
      run: (api) => api.probeVideoDimensions("/v.mp4"),
      command: "probe_video_dimensions_command",
      args: { path: "/v.mp4" },
    },
    {
      name: "scan without a role sends null",
      run: (api) => api.scanToolInput({ toolId: "pdf_split", path: "/d", fileOrdering: "filename_asc" }),
      command: "scan_tool_input",
      args: { toolId: "pdf_split", path: "/d", fileOrdering: "filename_asc", inputRole: null },
      answer: scanAnswer,
    },
    {
      name: "scan with a role",
      run: (api) =>
        api.scanToolInput({ toolId: "video_from_audio", path: "/d", fileOrdering: "modified_asc", inputRole: "visuals" }),
      command: "scan_tool_input",
      args: { toolId: "video_from_audio", path: "/d", fileOrdering: "modified_asc", inputRole: "visuals" },
      answer: scanAnswer,
    },
    { name: "sizes", run: (api) => api.statPaths(["/a", "/b"]), command: "stat_paths", args: { paths: ["/a", "/b"] } },
    { name: "reveal", run: (api) => api.revealPathInFolder("/a"), command: "reveal_path_in_folder", args: { path: "/a" } },
    { name: "delete", run: (api) => api.cleanupDiskDeleteFile("/a"), command: "cleanup_disk_delete_file", args: { path: "/a" } },
    {
      name: "empty folder",
      run: (api) => api.cleanupDiskEmptyFolder("/d"),
      command: "cleanup_disk_empty_folder",
      args: { path: "/d" },
    },
  ];
  for (const item of cases) {
    it(`${item.name}: ${item.command}`, async () => {
      const fake = createFakeTransport();
      fake.answer(item.command, item.answer ?? null);
      await item.run(createBackend(fake.shell));
      expect(fake.calls).toEqual([{ kind: "invoke", name: item.command, args: item.args }]);
    });
  }

  it("hands the scan answer over under camelCase names", async () => {
    const fake = createFakeTransport();
    fake.answer("scan_tool_input", {
      root_path: "/d",
      is_directory: true,
      accepted_paths: ["/d/a.pdf"],
      rejected_paths: ["/d/b.txt"],
      matched_cap_hit: false,
      walk_budget_hit: true,
      error: null,
      permission_denied: false,
    });
    const view = await createBackend(fake.shell).scanToolInput({ toolId: "pdf_split", path: "/d", fileOrdering: "x" });
    expect(view).toEqual({
      rootPath: "/d",
      isDirectory: true,
      acceptedPaths: ["/d/a.pdf"],
      rejectedPaths: ["/d/b.txt"],
      matchedCapHit: false,
      walkBudgetHit: true,
      error: null,
      permissionDenied: false,
    });
  });

  it("rejects with the core's error text as a plain string", async () => {
    const fake = createFakeTransport();
    fake.fail("get_preferences", "Preferences could not be read.");
    await expect(createBackend(fake.shell).getPreferences()).rejects.toBe("Preferences could not be read.");
  });
});

describe("subscriptions", () => {
  it("never calls a listener after unsubscribing before the registration completed", async () => {
    const fake = createFakeTransport();
    fake.holdListens();
    const seen: unknown[] = [];
    const unsubscribe = createBackend(fake.shell).onJobProgress((snapshot) => seen.push(snapshot));
    unsubscribe();
    fake.releaseListens();
    await flush();
    fake.emit("job-progress", { tool_id: "a" });
    expect(seen).toEqual([]);
    expect(fake.listenerCount("job-progress")).toBe(0);
  });

  it("delivers until unsubscribed and then removes the registration", async () => {
    const fake = createFakeTransport();
    const seen: unknown[] = [];
    const unsubscribe = createBackend(fake.shell).onJobComplete((snapshot) => seen.push(snapshot.tool_id));
    await flush();
    fake.emit("job-complete", { tool_id: "a" });
    unsubscribe();
    fake.emit("job-complete", { tool_id: "b" });
    expect(seen).toEqual(["a"]);
    expect(fake.listenerCount("job-complete")).toBe(0);
  });

  it("hands a drop's paths to the listener", async () => {
    const fake = createFakeTransport();
    const seen: string[][] = [];
    createBackend(fake.shell).onFileDrop((paths) => seen.push(paths));
    await flush();
    fake.emit("file-drop", { paths: ["/a b.pdf"] });
    expect(seen).toEqual([["/a b.pdf"]]);
  });
});

describe("dialogs and opener", () => {
  const cases = [
    { name: "cancelled", answer: null, files: [], folder: null },
    { name: "one choice", answer: "/home/u/a.pdf", files: ["/home/u/a.pdf"], folder: "/home/u/a.pdf" },
    { name: "several", answer: ["/a", "/b"], files: ["/a", "/b"], folder: "/a" },
  ];
  for (const item of cases) {
    it(`normalises the open dialog's answer: ${item.name}`, async () => {
      const fake = createFakeTransport();
      fake.answer("dialog.open", item.answer);
      const api = createBackend(fake.shell);
      await expect(api.pickFiles({ filters: [{ name: "PDF", extensions: ["pdf"] }] })).resolves.toEqual(item.files);
      await expect(api.pickFolder()).resolves.toEqual(item.folder);
      expect(fake.calls.map((call) => call.args)).toEqual([
        { multiple: true, directory: false, filters: [{ name: "PDF", extensions: ["pdf"] }] },
        { directory: true, multiple: false },
      ]);
    });
  }

  it("sends the message dialog's options with the message", async () => {
    const fake = createFakeTransport();
    fake.answer("dialog.message", false);
    const chosen = await createBackend(fake.shell).showMessage("Sure?", { title: "Cleanup failed", kind: "error" });
    expect(chosen).toBe(false);
    expect(fake.calls).toEqual([
      { kind: "shell", name: "dialog.message", args: { title: "Cleanup failed", kind: "error", message: "Sure?" } },
    ]);
  });
});

describe("formatThrownError", () => {
  const cases = [
    { name: "page error", failure: new Error("Broken"), expected: "Broken" },
    { name: "blank page error", failure: new Error("  "), expected: "Fallback" },
    { name: "core text", failure: "No such file.", expected: "No such file." },
    { name: "text of spaces", failure: "   ", expected: "Fallback" },
    { name: "other value", failure: 42, expected: "Fallback" },
  ];
  for (const item of cases) {
    it(item.name, () => {
      expect(formatThrownError(item.failure, "Fallback")).toBe(item.expected);
    });
  }
});

class FakeEventSource {
  static made: FakeEventSource[] = [];
  onmessage: ((message: { data: string }) => void) | null = null;
  constructor(readonly url: string) {
    FakeEventSource.made.push(this);
  }
  send(data: unknown) {
    this.onmessage?.({ data: JSON.stringify(data) });
  }
}

function stubFetch(answer: () => Promise<Response>) {
  const fetchMock = vi.fn(answer);
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

describe("HTTP transport", () => {
  it("posts the call with the token and answers the value", async () => {
    const fetchMock = stubFetch(async () => new Response(JSON.stringify({ ok: true, value: { version: "1.2.0" } })));
    const shell = createHttpTransport("t0k");
    await expect(shell.invoke("get_app_info")).resolves.toEqual({ version: "1.2.0" });
    await shell.opener.openPath("/home/u/a.pdf");
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("/__shell/call");
    expect(init.method).toBe("POST");
    expect((init.headers as Record<string, string>)["X-Corvanthel-Token"]).toBe("t0k");
    expect(JSON.parse(String(init.body))).toEqual({ kind: "invoke", name: "get_app_info", args: {} });
    const second = fetchMock.mock.calls[1] as unknown as [string, RequestInit];
    expect(JSON.parse(String(second[1].body))).toEqual({
      kind: "shell",
      name: "opener.open_path",
      args: { path: "/home/u/a.pdf" },
    });
  });

  it("shows a one-button message to the person at the browser, after the host answered it", async () => {
    stubFetch(async () => new Response(JSON.stringify({ ok: true, value: true })));
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    const shell = createHttpTransport("t");
    await expect(shell.dialog.message("'/media/disk/a' could not be found.", { title: "Open folder", kind: "error" })).resolves.toBe(true);
    await shell.dialog.message("Plain line");
    await shell.dialog.message("Delete it?", { okLabel: "Delete", cancelLabel: "Keep" });
    expect(alert.mock.calls).toEqual([["Open folder\n\n'/media/disk/a' could not be found."], ["Plain line"]]);
  });

  const failures = [
    {
      name: "the core's error text",
      answer: async () => new Response(JSON.stringify({ ok: false, error: "No active job to cancel." })),
      expected: "No active job to cancel.",
    },
    { name: "a refusal", answer: async () => new Response("Forbidden", { status: 403 }), expected: new Error(lostConnectionText) },
    { name: "no server", answer: async () => Promise.reject(new TypeError("fetch failed")), expected: new Error(lostConnectionText) },
    { name: "not JSON", answer: async () => new Response("<html>"), expected: new Error(lostConnectionText) },
  ];
  for (const item of failures) {
    it(`rejects with ${item.name}`, async () => {
      stubFetch(item.answer);
      await expect(createHttpTransport("t").invoke("cancel_job")).rejects.toEqual(item.expected);
    });
  }

  it("shares one event stream between listeners and routes by event name", async () => {
    FakeEventSource.made = [];
    vi.stubGlobal("EventSource", FakeEventSource);
    const shell = createHttpTransport("a b");
    const progress: unknown[] = [];
    const complete: unknown[] = [];
    const stop = await shell.listen("job-progress", (payload) => progress.push(payload));
    await shell.listen("job-complete", (payload) => complete.push(payload));
    expect(FakeEventSource.made.map((source) => source.url)).toEqual(["/__shell/events?token=a%20b"]);
    const source = FakeEventSource.made[0];
    source.send({ event: "job-progress", payload: 1 });
    source.send({ event: "job-complete", payload: 2 });
    stop();
    source.send({ event: "job-progress", payload: 3 });
    expect(progress).toEqual([1]);
    expect(complete).toEqual([2]);
  });

  it("hands every event of a frame's list to its listeners in order, across messages", async () => {
    FakeEventSource.made = [];
    vi.stubGlobal("EventSource", FakeEventSource);
    const backend = createBackend(createHttpTransport("t"));
    const heard: string[] = [];
    backend.onJobProgress((snapshot) => heard.push(`progress ${snapshot.progress}`));
    backend.onJobComplete((snapshot) => heard.push(`complete ${snapshot.progress}`));
    await flush();
    const source = FakeEventSource.made[0];
    const progress = (value: number) => ({ event: "job-progress", payload: { state: "running", progress: value } });
    source.send(progress(0.1));
    source.send({ events: [progress(0.2), progress(0.3), { event: "bootstrap-step", payload: {} }, progress(0.4)] });
    source.send({ events: [progress(0.5), progress(0.6)] });
    source.send({ event: "job-complete", payload: { state: "finished", progress: 1 } });
    expect(heard).toEqual([
      "progress 0.1",
      "progress 0.2",
      "progress 0.3",
      "progress 0.4",
      "progress 0.5",
      "progress 0.6",
      "complete 1",
    ]);
  });

  it("stops a listener unsubscribed in the middle of a list and skips entries it cannot read", async () => {
    FakeEventSource.made = [];
    vi.stubGlobal("EventSource", FakeEventSource);
    const backend = createBackend(createHttpTransport("t"));
    const first: number[] = [];
    const other: number[] = [];
    const stop = backend.onJobProgress((snapshot) => {
      first.push(snapshot.progress);
      if (snapshot.progress === 2) {
        stop();
      }
    });
    backend.onJobProgress((snapshot) => other.push(snapshot.progress));
    await flush();
    const progress = (value: number) => ({ event: "job-progress", payload: { progress: value } });
    FakeEventSource.made[0].send({ events: [progress(1), null, { payload: 9 }, progress(2), progress(3)] });
    expect(first).toEqual([1, 2]);
    expect(other).toEqual([1, 2, 3]);
  });
});

describe("finding the shell", () => {
  it("prefers the native bridge, then the page server's token tag, else fails with a text", async () => {
    await expect(findShell().invoke("get_app_info")).rejects.toEqual(new Error("The desktop shell is not available."));

    const fetchMock = stubFetch(async () => new Response(JSON.stringify({ ok: true, value: 7 })));
    const tag = document.createElement("meta");
    tag.name = httpTokenMetaName;
    tag.content = "from-tag";
    document.head.append(tag);
    await expect(findShell().invoke("x")).resolves.toBe(7);
    const init = fetchMock.mock.calls[0][1 as never] as RequestInit;
    expect((init.headers as Record<string, string>)["X-Corvanthel-Token"]).toBe("from-tag");

    const native = createFakeTransport();
    native.answer("x", "native");
    window.__CORVANTHEL__ = native.shell;
    await expect(findShell().invoke("x")).resolves.toBe("native");
  });
});
