// The page's one way to the core and the shell: typed wrappers over the injected shell object.
import type { CorvanthelShell, ShellDialogFilter, ShellMessageOptions } from "./shell";

export interface AppInfo {
  name: string;
  version: string;
  platform: string;
  support_directory: string;
  default_save_folder: string;
  e2e_mode?: boolean;
}

export interface FilePickerOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: ShellDialogFilter[];
}

export interface FileDropPayload {
  paths: string[];
}

const noShellText = "The desktop shell is not available.";

function shell(): CorvanthelShell {
  const found = window.__CORVANTHEL__;
  if (!found) {
    throw noShellText;
  }
  return found;
}

// Calls a named command; rejects with the core's error text.
export async function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  return (await shell().invoke(command, args)) as T;
}

// Subscribes in the background and returns the unsubscribe at once. After unsubscribing the
// handler is never called again, and a registration that completes later is removed then.
export function subscribe<T>(event: string, handler: (payload: T) => void): () => void {
  let isActive = true;
  let unlisten: (() => void) | null = null;
  let registration: Promise<() => void>;
  try {
    registration = shell().listen(event, (payload) => {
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

export function getAppInfo(): Promise<AppInfo> {
  return invoke<AppInfo>("get_app_info");
}

export async function pickFiles(options: FilePickerOptions = {}): Promise<string[]> {
  const chosen = await shell().dialog.open({
    multiple: options.multiple ?? true,
    directory: options.directory ?? false,
    filters: options.filters ?? [],
  });
  if (chosen === null || chosen === undefined) {
    return [];
  }
  return Array.isArray(chosen) ? chosen : [chosen];
}

export async function pickFolder(): Promise<string | null> {
  const chosen = await shell().dialog.open({ directory: true, multiple: false });
  if (Array.isArray(chosen)) {
    return chosen[0] ?? null;
  }
  return chosen ?? null;
}

export function showMessage(message: string, options: ShellMessageOptions = {}): Promise<boolean> {
  return shell().dialog.message(message, options);
}

export function openPath(path: string): Promise<void> {
  return shell().opener.openPath(path);
}

export function openUrl(url: string): Promise<void> {
  return shell().opener.openUrl(url);
}

export function onFileDrop(handler: (paths: string[]) => void): () => void {
  return subscribe<FileDropPayload>("file-drop", (payload) => handler(payload.paths));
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
