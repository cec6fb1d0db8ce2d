// What a handler may ask of the page's controller: the one state, one render, the backend.
import type { BackendApi } from "../api/backend";
import type { AppState } from "./app-state";

export type ActionEvent = "click" | "change" | "input" | "pointerdown";

export interface PageController {
  readonly root: HTMLElement;
  readonly backend: BackendApi;
  readonly state: AppState;
  // A job start is on its way; a second one waits for it.
  isJobStartInFlight: boolean;
  update(change: (state: AppState) => AppState): void;
  render(): void;
  // The patch, or a whole render when it could not apply.
  patchOrRender(patch: (root: HTMLElement) => boolean): void;
  scheduleProgressPatch(): void;
  // Settles once the last render is on screen: work the screen does not wait for comes after.
  afterPaint(): Promise<void>;
  refreshShellData(): Promise<void>;
  openTool(toolId: string): void;
  openSettingsTab(tabId: string): void;
}

export type ActionHandler = (element: HTMLElement, event: Event, controller: PageController) => void | Promise<void>;
