// The page's one way to the core and the shell: every command as a typed call, the events, and
// the shell's dialogs, opener and drops. Errors reach callers as plain strings.
import { runHelpersSetup } from "./helpers-setup";
import { createHttpTransport } from "./http-transport";
import type { CorvanthelShell } from "./shell";
import type {
  ActivitySummary,
  AppInfo,
  BootstrapProgress,
  BootstrapResult,
  BootstrapVerifyResult,
  CleanupDiskActionResult,
  EditTemplate,
  FilePickerOptions,
  JobSnapshot,
  MediaAccessCheckResult,
  MediaCookieBrowserScan,
  MessageDialogOptions,
  PreferencesSnapshot,
  ScanToolInputResult,
  ScanToolInputResultView,
  StartJobRequest,
  UpdateCheckResult,
  UpdateDownloadProgress,
  VideoDimensions,
} from "./types";

export const shellUnavailableText = "The desktop shell is not available.";
export const httpTokenMetaName = "corvanthel-http-token";
export const fileDropEvent = "file-drop";

export type Unsubscribe = () => void;

export interface ScanToolInputArgs {
  toolId: string;
  path: string;
  fileOrdering: string;
  inputRole?: string | null;
}

export interface BackendApi {
  getAppInfo(): Promise<AppInfo>;
  getActivitySummary(): Promise<ActivitySummary>;
  getPreferences(): Promise<PreferencesSnapshot>;
  savePreferences(values: Record<string, string>): Promise<void>;
  ensureHelpersReady(onProgress: (progress: BootstrapProgress) => void): Promise<BootstrapResult>;
  startJob(request: StartJobRequest): Promise<JobSnapshot>;
  cancelJob(): Promise<void>;
  clearJob(): Promise<void>;
  getJobState(): Promise<JobSnapshot | null>;
  getAudioTemplates(): Promise<EditTemplate[]>;
  getVideoTemplates(): Promise<EditTemplate[]>;
  checkUpdateRemote(): Promise<UpdateCheckResult>;
  getUpdateLogPath(): Promise<string | null>;
  // Hears the download's progress while the call runs, when given.
  beginInstallUpdate(installerUrl: string, onProgress?: (progress: UpdateDownloadProgress) => void): Promise<void>;
  checkMediaJsRuntime(): Promise<MediaAccessCheckResult>;
  checkMediaBrowserCookies(cookiesBrowser: string): Promise<MediaAccessCheckResult>;
  detectMediaCookieBrowsers(): Promise<MediaCookieBrowserScan>;
  openFullDiskAccessSettings(): Promise<void>;
  probeVideoDimensions(path: string): Promise<VideoDimensions>;
  scanToolInput(args: ScanToolInputArgs): Promise<ScanToolInputResultView>;
  statPaths(paths: string[]): Promise<number>;
  revealPathInFolder(path: string): Promise<void>;
  cleanupDiskDeleteFile(path: string): Promise<CleanupDiskActionResult>;
  cleanupDiskEmptyFolder(path: string): Promise<CleanupDiskActionResult>;

  onJobProgress(handler: (snapshot: JobSnapshot) => void): Unsubscribe;
  onJobComplete(handler: (snapshot: JobSnapshot) => void): Unsubscribe;
  // Any event by name, with the same subscription rule.
  subscribe<T>(event: string, handler: (payload: T) => void): Unsubscribe;

  pickFiles(options?: FilePickerOptions): Promise<string[]>;
  pickFolder(): Promise<string | null>;
  openPath(path: string): Promise<void>;
  showMessage(message: string, options?: MessageDialogOptions): Promise<boolean>;
  openUrl(url: string): Promise<void>;
  onFileDrop(handler: (paths: string[]) => void): Unsubscribe;
}

// A shell whose every call fails: neither the native bridge nor the page server is there.
function unavailableShell(): CorvanthelShell {
  const fail = () => Promise.reject(new Error(shellUnavailableText));
  return {
    invoke: fail,
    listen: fail,
    dialog: { open: fail, save: fail, message: fail },
    opener: { openPath: fail, openUrl: fail },
  };
}

// The native bridge, else the page server named by the token tag, else none.
export function findShell(): CorvanthelShell {
  if (window.__CORVANTHEL__) {
    return window.__CORVANTHEL__;
  }
  const tag = document.querySelector<HTMLMetaElement>(`meta[name="${httpTokenMetaName}"]`);
  if (tag && tag.content !== "") {
    return createHttpTransport(tag.content);
  }
  return unavailableShell();
}

// Registers in the background and returns the unsubscribe at once; after it the handler is
// never called again, and a registration that completes later is removed then.
function subscribeOn<T>(shell: CorvanthelShell, event: string, handler: (payload: T) => void): Unsubscribe {
  let isActive = true;
  let unlisten: (() => void) | null = null;
  let registration: Promise<() => void>;
  try {
    registration = shell.listen(event, (payload) => {
      if (isActive) {
        handler(payload as T);
      }
    });
  } catch (failure) {
    registration = Promise.reject(failure);
  }
  registration.then(
    (remove) => {
      if (isActive) {
        unlisten = remove;
      } else {
        remove();
      }
    },
    (failure) => console.error(`Could not listen to ${event}:`, failure),
  );
  return () => {
    isActive = false;
    if (unlisten) {
      unlisten();
      unlisten = null;
    }
  };
}

function toView(result: ScanToolInputResult): ScanToolInputResultView {
  return {
    rootPath: result.root_path,
    isDirectory: result.is_directory,
    acceptedPaths: result.accepted_paths,
    rejectedPaths: result.rejected_paths,
    matchedCapHit: result.matched_cap_hit,
    walkBudgetHit: result.walk_budget_hit,
    error: result.error,
    permissionDenied: result.permission_denied,
  };
}

export function createBackend(shell: CorvanthelShell): BackendApi {
  const call = <T>(command: string, args?: Record<string, unknown>): Promise<T> =>
    shell.invoke(command, args) as Promise<T>;
  const nothing = async (command: string, args?: Record<string, unknown>): Promise<void> => {
    await call<unknown>(command, args);
  };
  const subscribe = <T>(event: string, handler: (payload: T) => void) => subscribeOn(shell, event, handler);

  return {
    getAppInfo: () => call("get_app_info"),
    getActivitySummary: () => call("get_activity_summary"),
    getPreferences: () => call("get_preferences"),
    savePreferences: (values) => nothing("save_preferences", { values }),
    ensureHelpersReady: (onProgress) =>
      runHelpersSetup(
        {
          ensureHelpersReady: () => call<BootstrapResult>("ensure_helpers_ready"),
          finalizeBootstrap: () => call<BootstrapResult>("finalize_bootstrap"),
          verifyHelpersReady: () => call<BootstrapVerifyResult>("verify_helpers_ready"),
          subscribe,
        },
        onProgress,
      ),
    startJob: (request) => call("start_job", { request }),
    cancelJob: () => nothing("cancel_job"),
    clearJob: () => nothing("clear_job"),
    getJobState: () => call("get_job_state"),
    getAudioTemplates: () => call("get_audio_templates"),
    getVideoTemplates: () => call("get_video_templates"),
    checkUpdateRemote: () => call("check_update_remote"),
    getUpdateLogPath: () => call("get_update_log_path"),
    beginInstallUpdate: async (installerUrl, onProgress) => {
      const unsubscribe = onProgress ? subscribe("update-download-progress", onProgress) : () => {};
      try {
        await nothing("begin_install_update_command", { installerUrl });
      } finally {
        unsubscribe();
      }
    },
    checkMediaJsRuntime: () => call("check_media_js_runtime"),
    checkMediaBrowserCookies: (cookiesBrowser) => call("check_media_browser_cookies", { cookiesBrowser }),
    detectMediaCookieBrowsers: () => call("detect_media_cookie_browsers"),
    openFullDiskAccessSettings: () => nothing("open_full_disk_access_settings"),
    probeVideoDimensions: (path) => call("probe_video_dimensions_command", { path }),
    scanToolInput: async ({ toolId, path, fileOrdering, inputRole }) =>
      toView(
        await call<ScanToolInputResult>("scan_tool_input", {
          toolId,
          path,
          fileOrdering,
          inputRole: inputRole ?? null,
        }),
      ),
    statPaths: (paths) => call("stat_paths", { paths }),
    revealPathInFolder: (path) => nothing("reveal_path_in_folder", { path }),
    cleanupDiskDeleteFile: (path) => call("cleanup_disk_delete_file", { path }),
    cleanupDiskEmptyFolder: (path) => call("cleanup_disk_empty_folder", { path }),

    onJobProgress: (handler) => subscribe("job-progress", handler),
    onJobComplete: (handler) => subscribe("job-complete", handler),
    subscribe,

    pickFiles: async (options = {}) => {
      const chosen = await shell.dialog.open({
        multiple: options.multiple ?? true,
        directory: options.directory ?? false,
        filters: options.filters ?? [],
      });
      if (chosen === null || chosen === undefined) {
        return [];
      }
      return Array.isArray(chosen) ? chosen : [chosen];
    },
    pickFolder: async () => {
      const chosen = await shell.dialog.open({ directory: true, multiple: false });
      if (Array.isArray(chosen)) {
        return chosen[0] ?? null;
      }
      return chosen ?? null;
    },
    openPath: (path) => shell.opener.openPath(path),
    showMessage: (message, options = {}) => shell.dialog.message(message, options),
    openUrl: (url) => shell.opener.openUrl(url),
    onFileDrop: (handler) => subscribe<{ paths: string[] }>(fileDropEvent, (payload) => handler(payload.paths)),
  };
}

let backend: BackendApi | null = null;

// Created on first use and shared by every screen.
export function getBackend(): BackendApi {
  backend ??= createBackend(findShell());
  return backend;
}

// The message of a failure for the user: a page error's message, else the failure's own text,
// else the fallback, whichever is first not blank.
export function formatThrownError(failure: unknown, fallback: string): string {
  if (failure instanceof Error && failure.message.trim() !== "") {
    return failure.message;
  }
  if (typeof failure === "string" && failure.trim() !== "") {
    return failure;
  }
  return fallback;
}
