// Tests: a controller on a fresh root over the fake transport, started with answers for the
// start-up calls and a ready helper set-up.
import { vi } from "vitest";
import { createBackend } from "../api/backend";
import { createFakeTransport, type FakeTransport } from "../api/fake-transport";
import type { AppInfo } from "../api/types";
import { AppController, type FrameScheduler, type PageSlots } from "../app-controller";

export interface StartedPage {
  fake: FakeTransport;
  root: HTMLElement;
  controller: AppController;
}

export interface StartOptions {
  slots: PageSlots;
  preferences?: Record<string, string>;
  fileOrdering?: string;
  appInfo?: Partial<AppInfo>;
  // Runs after a render's frame; at once by default, as this page draws no frames.
  afterPaint?: FrameScheduler;
  // More scripted answers, before start-up runs.
  script?(fake: FakeTransport): void;
}

export async function startedPage(options: StartOptions): Promise<StartedPage> {
  const fake = createFakeTransport();
  fake.answer("get_app_info", {
    name: "Corvanthel",
    version: "1.2.0",
    platform: "linux",
    support_directory: "/d",
    default_save_folder: "/home/u/Desktop",
    ...options.appInfo,
  });
  fake.answer("get_preferences", { default_file_ordering: options.fileOrdering ?? "filename_asc", values: options.preferences ?? {} });
  fake.answer("get_activity_summary", {
    stats: { successful_runs: 0, failed_runs: 0, files_processed: 0, bytes_saved: 0 },
    recent_records: [],
  });
  fake.answer("ensure_helpers_ready", { ok: true, message: "" });
  fake.answer("finalize_bootstrap", { ok: true, message: "" });
  fake.answer("verify_helpers_ready", { ok: true, tools: [] });
  options.script?.(fake);
  const root = document.createElement("div");
  document.body.append(root);
  vi.spyOn(console, "info").mockImplementation(() => {});
  const controller = new AppController(root, { backend: createBackend(fake.shell), slots: options.slots, scheduleFrame: () => {}, afterPaint: options.afterPaint ?? ((callback) => callback()) });
  await controller.init();
  await new Promise((resolve) => setTimeout(resolve, 0));
  return { fake, root, controller };
}
