// The object the desktop shell injects into the page before any page script runs.

export interface ShellDialogFilter {
  name: string;
  extensions: string[];
}

export interface ShellOpenOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: ShellDialogFilter[];
  title?: string;
}

export interface ShellSaveOptions {
  title?: string;
  defaultPath?: string;
  filters?: ShellDialogFilter[];
}

export interface ShellMessageOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
}

export interface CorvanthelShell {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  dialog: {
    open(options?: ShellOpenOptions): Promise<string[] | string | null>;
    save(options?: ShellSaveOptions): Promise<string | null>;
    message(message: string, options?: ShellMessageOptions): Promise<boolean>;
  };
  opener: {
    openPath(path: string): Promise<void>;
    openUrl(url: string): Promise<void>;
  };
}

declare global {
  interface Window {
    __CORVANTHEL__?: CorvanthelShell;
  }
}
