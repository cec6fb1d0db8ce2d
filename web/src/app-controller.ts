// The controller: owns the state, runs start-up, renders after each change (morphing the region
// whose markup changed, or letting a screen patch its own part in place), patches progress between
// renders, and routes the page's actions, events and drops.
import type { ActionEvent, ActionHandler, PageController } from "./domain/page-controller";
import { createInitialAppState, type AppState } from "./domain/app-state";
import { mainRegionId, renderApp, renderPanelRegion, renderShell, renderSidebarRegion, startupFailureText, type RenderSlots } from "./ui/app-root";
import type { BackendApi, Unsubscribe } from "./api/backend";
import type { JobSnapshot } from "./api/types";
import { readyHelpersSetupState } from "./domain/helpers-setup";
import { patchHelpersSetupProgress } from "./ui/helpers-setup-card";
import { BOOTSTRAP_FAILURE_MESSAGE, helpersSetupFailureMessage } from "./api/helpers-setup";
import {
  dashboardJobSurface,
  progressSurfaceAttribute,
  runningMarkerAttribute,
  sidebarToolAttribute,
  surfaceField,
  type PatchResult,
} from "./ui/progress-surfaces";
import {
  captureFocusedField,
  focusAfterRemoval,
  focusedControlSelector,
  focusNextStep,
  focusPanelHeading,
  focusRemovalReport,
  isFocusLost,
  isOnStepHeading,
  isTextField,
  restoreFocusedField,
  type FocusRestoreTarget,
} from "./ui/widgets/focus";
import { focusOpenOverlay, handleOverlayKey, openOverlay } from "./ui/widgets/overlay";
import { applyRovingTabindex, handleRadioKey } from "./ui/widgets/radio-group";
import { morphRoot } from "./ui/widgets/root-morph";
import { toolSearchInputId, topSearchMatch } from "./ui/sidebar";
import { DrawnRegions } from "./ui/widgets/drawn-regions";
import { bindTooltips, settleTooltip } from "./ui/widgets/tooltip";


// What the catalogue, wizard, theme and Settings units add to the controller.
export interface PageSlots extends RenderSlots {
  // Before the first render: the theme kept in the browser's storage.
  applyStoredTheme?(): void;
  // The active wizard step of a tool, for keeping the wizard body's scroll.
  activeWizardStep?(state: AppState, toolId: string): string | undefined;
  applyThemePreference?(values: Record<string, string>): void;
  startBrowserScan?(controller: PageController): void;
  // A tool panel was opened from the navigation.
  onToolOpened?(controller: PageController, toolId: string): void;
  wizardJobProgress?(state: AppState, snapshot: JobSnapshot): AppState;
  wizardJobComplete?(state: AppState, snapshot: JobSnapshot): AppState;
  patchRunningCard?(root: HTMLElement, state: AppState): PatchResult;
  // Right after the root's markup is replaced: values that never go into markup.
  afterRender?(root: HTMLElement, state: AppState): void;
  // Dropped paths while a tool is shown.
  routeDrop?(controller: PageController, paths: string[]): void;
  // A tool's own code, loaded on first need: its panel, its job's events and drops wait for it.
  // The load answers every loaded tool's handlers.
  isToolLoaded?(toolId: string): boolean;
  loadTool?(toolId: string): Promise<Record<string, { handler: ActionHandler; on?: ActionEvent }>>;
  // Once the ready page is on screen: code every tool shares, fetched before a tool is opened.
  warmUp?(): void;
  actions?: Record<string, { handler: ActionHandler; on?: ActionEvent }>;
}

export type { ActionEvent, ActionHandler, PageController };

export type FrameScheduler = (callback: () => void) => void;

const afterNextFrame: FrameScheduler = (callback) => {
  if (document.hidden) {
    setTimeout(callback, 0);
  } else {
    requestAnimationFrame(() => setTimeout(callback, 0));
  }
};

export interface ControllerOptions {
  backend: BackendApi;
  slots?: PageSlots;
  // Runs the progress patch; the next animation frame by default.
  scheduleFrame?: FrameScheduler;
  // Runs once the frame after a render is drawn; after the next animation frame by default, or
  // after a task while the page is hidden and draws no frames.
  afterPaint?: FrameScheduler;
  // The root holds the start-up frame already, the markup of the first render.
  holdsStartFrame?: boolean;
}

const keptScrollLists = ["merge-order-list", "vfa-advanced"];

interface KeptScroll {
  element: HTMLElement;
  offset: number;
}

interface CapturedView {
  sidebar: KeptScroll | null;
  lists: Record<string, KeptScroll[]>;
  wizard: (KeptScroll & { toolId: string; step: string | undefined }) | null;
  focus: ReturnType<typeof captureFocusedField>;
}

function isSameControl(element: Element | null, target: FocusRestoreTarget): boolean {
  if (!element || element.matches(":disabled")) {
    return false;
  }
  return target.id ? element.id === target.id : element.getAttribute("data-focus-key") === target.focusKey;
}

export function startupMessage(failure: unknown): string {
  if (failure instanceof Error && failure.message.trim() !== "") {
    return failure.message;
  }
  return startupFailureText;
}

export class AppController implements PageController {
  private current: AppState = createInitialAppState();
  // The latest "job-progress" not yet applied: a flood of them costs one update per frame.
  private queuedProgress: JobSnapshot | null = null;
  isHelpersSetupInFlight = false;
  isJobStartInFlight = false;

  readonly root: HTMLElement;
  readonly backend: BackendApi;
  private readonly slots: PageSlots;
  private readonly scheduleFrame: FrameScheduler;
  private readonly schedulePainted: FrameScheduler;
  private readonly actions = new Map<string, { handler: ActionHandler; on: ActionEvent }>();
  // The loads of tools' code under way: what waits for one runs in the order it came.
  private readonly toolLoads = new Map<string, Promise<void>>();
  private isPatchPending = false;
  private hasStarted = false;
  // The start-up records are in: until then the panel shows that it is loading.
  private hasShellData = false;
  private isPanelShown = false;
  // Until the first render, which then only takes the frame's regions as drawn.
  private holdsStartFrame: boolean;
  private isDelegationBound = false;
  private readonly regions: DrawnRegions;
  // The tool and wizard step the page shows now, as of the last render.
  private shownWizard: { toolId: string; step: string | undefined } | null = null;
  // The running tool the sidebar's items are marked for (as of the last render or patch).
  private markedRunning: string | undefined = undefined;
  private unsubscribeJobProgress: Unsubscribe | null = null;
  private unsubscribeJobComplete: Unsubscribe | null = null;
  private unsubscribeDrop: Unsubscribe | null = null;

  constructor(root: HTMLElement, options: ControllerOptions) {
    this.root = root;
    this.backend = options.backend;
    this.slots = options.slots ?? {};
    this.scheduleFrame = options.scheduleFrame ?? ((callback) => void requestAnimationFrame(callback));
    this.schedulePainted = options.afterPaint ?? afterNextFrame;
    this.holdsStartFrame = options.holdsStartFrame ?? false;
    this.registerAction("retry-startup", () => this.retryStartup());
    this.registerAction("skip-to-main", (_element, event) => {
      event.preventDefault();
      this.root.querySelector<HTMLElement>(`#${mainRegionId}`)?.focus();
    });
    this.registerAction("settings-tab", (element) => this.openSettingsTab(element.dataset.tabId ?? "general"));
    this.registerAction("retry-helpers-setup", () => this.retryHelpersSetup());
    this.registerAction("ensure-helpers", () => this.startSilentHelpersSetup(true));
    for (const [name, action] of Object.entries(this.slots.actions ?? {})) {
      this.registerAction(name, action.handler, action.on);
    }
    this.regions = new DrawnRegions(root);
    this.markRoot();
  }

  get state(): AppState {
    this.applyQueuedProgress();
    return this.current;
  }

  set state(next: AppState) {
    this.applyQueuedProgress();
    this.current = next;
  }

  afterPaint(): Promise<void> {
    return new Promise((resolve) => this.schedulePainted(resolve));
  }

  registerAction(name: string, handler: ActionHandler, on: ActionEvent = "click"): void {
    this.actions.set(name, { handler, on });
  }

  // Replaces the record with a copy made from the current one.
  update(change: (state: AppState) => AppState): void {
    this.state = change(this.state);
  }

  async init(): Promise<void> {
    this.unsubscribeJobProgress = this.backend.onJobProgress((snapshot) => this.handleJobProgress(snapshot));
    this.unsubscribeJobComplete = this.backend.onJobComplete((snapshot) => this.handleJobComplete(snapshot));
    // The start-up calls go out first; the frame is drawn while they travel.
    const startup = this.completeStartup();
    this.render();
    try {
      await startup;
    } catch (failure) {
      this.update((state) => ({ ...state, startupError: startupMessage(failure) }));
      this.render();
    }
  }

  async completeStartup(): Promise<void> {
    // Every start-up call goes out at once; the page is drawn once, with the records and the job.
    const records = this.loadShellData();
    const job = this.backend.getJobState();
    // A failed record load ends start-up first; the job's answer is then of no use.
    job.catch(() => {});
    await records;
    await this.syncJobState(job);
    const running = this.state.job?.tool_id;
    await (running === undefined ? null : this.toolLoad(running));
    this.unsubscribeDrop ??= this.backend.onFileDrop((paths) => this.handleDrop(paths));
    this.hasStarted = true;
    this.update((state) => ({ ...state, startupError: undefined }));
    // The helper check starts with the page: one render shows both.
    const checksHelpers = this.beginHelpersSetup(false);
    this.render();
    console.info(`Corvanthel page ready: version ${this.state.appInfo?.version ?? ""}`);
    void this.afterPaint().then(() => this.slots.warmUp?.());
    if (checksHelpers) {
      void this.runHelpersSetup();
    }
  }

  async retryStartup(): Promise<void> {
    this.update((state) => ({ ...state, startupError: undefined }));
    try {
      await this.completeStartup();
    } catch (failure) {
      this.update((state) => ({ ...state, startupError: startupMessage(failure) }));
      this.render();
    }
  }

  async refreshShellData(): Promise<void> {
    await this.loadShellData();
    this.render();
  }

  private async loadShellData(): Promise<void> {
    const [activity, preferences, appInfo] = await Promise.all([
      this.backend.getActivitySummary(),
      this.backend.getPreferences(),
      this.backend.getAppInfo(),
    ]);
    this.update((state) => ({ ...state, activity, preferences, appInfo }));
    this.hasShellData = true;
    this.slots.applyThemePreference?.(preferences.values);
    this.slots.startBrowserScan?.(this);
  }

  async syncJobState(pending: Promise<JobSnapshot | null> = this.backend.getJobState()): Promise<void> {
    const snapshot = await pending;
    if (snapshot && snapshot.state === "running") {
      this.update((state) => ({ ...state, job: snapshot, activeJobToolId: snapshot.tool_id }));
      return;
    }
    if (snapshot) {
      await this.backend.clearJob();
    }
    this.update((state) => ({ ...state, job: null, activeJobToolId: undefined }));
  }

  handleJobProgress(snapshot: JobSnapshot): void {
    const loading = this.toolLoad(snapshot.tool_id);
    if (loading) {
      void loading.then(() => this.handleJobProgress(snapshot));
      return;
    }
    // Only a later snapshot of the same job, carrying no result, may stand for an earlier one.
    if (this.queuedProgress && (this.queuedProgress.tool_id !== snapshot.tool_id || this.queuedProgress.result)) {
      this.applyQueuedProgress();
    }
    this.queuedProgress = snapshot;
    this.scheduleProgressPatch();
  }

  private applyQueuedProgress(): void {
    const snapshot = this.queuedProgress;
    if (!snapshot) {
      return;
    }
    this.queuedProgress = null;
    const next = { ...this.current, job: snapshot, activeJobToolId: snapshot.tool_id };
    this.current = this.slots.wizardJobProgress ? this.slots.wizardJobProgress(next, snapshot) : next;
  }

  handleJobComplete(snapshot: JobSnapshot): void {
    const loading = this.toolLoad(snapshot.tool_id);
    if (loading) {
      void loading.then(() => this.handleJobComplete(snapshot));
      return;
    }
    this.update((state) => {
      const next = { ...state, job: null, activeJobToolId: undefined };
      return this.slots.wizardJobComplete ? this.slots.wizardJobComplete(next, snapshot) : next;
    });
    this.render();
    this.refreshShellData().catch(() => {});
  }

  handleDrop(paths: string[]): void {
    console.info(`Corvanthel page received a drop: ${JSON.stringify(paths)}`);
    const active = this.state.activeToolId;
    if (active === "dashboard" || active === "settings") {
      return;
    }
    const loading = this.toolLoad(active);
    if (loading) {
      void loading.then(() => this.slots.routeDrop?.(this, paths));
      return;
    }
    this.slots.routeDrop?.(this, paths);
  }

  // Null when the tool's code is in; else its load, which registers the loaded tools' handlers.
  private toolLoad(toolId: string): Promise<void> | null {
    if (!this.slots.loadTool || (this.slots.isToolLoaded?.(toolId) ?? true)) {
      return null;
    }
    let loading = this.toolLoads.get(toolId);
    if (!loading) {
      loading = this.slots.loadTool(toolId).then((actions) => {
        for (const [name, action] of Object.entries(actions)) {
          this.registerAction(name, action.handler, action.on);
        }
      });
      this.toolLoads.set(toolId, loading);
      void loading.then(() => this.toolLoads.delete(toolId));
    }
    return loading;
  }

  // The focus moves to the opened panel's heading, past the sidebar.
  openTool(toolId: string): void {
    this.update((state) => ({ ...state, activeToolId: toolId }));
    this.slots.onToolOpened?.(this, toolId);
    const loading = this.toolLoad(toolId);
    this.render();
    focusPanelHeading(this.root);
    // Drawn again once its code is in, the focus still on the heading unless the user moved it.
    void loading?.then(() => {
      if (this.state.activeToolId !== toolId) {
        return;
      }
      const keepsHeading = isFocusLost(this.root) || document.activeElement === this.root.querySelector("main h1, main h2, h1");
      this.render();
      if (keepsHeading) {
        focusPanelHeading(this.root);
      }
    });
  }

  openSettingsTab(tabId: string): void {
    this.update((state) => ({ ...state, settingsTab: tabId, activeToolId: "settings" }));
    if (tabId === "media") {
      this.slots.startBrowserScan?.(this);
    }
    this.render();
  }

  async startSilentHelpersSetup(force = false): Promise<void> {
    if (this.beginHelpersSetup(force)) {
      this.render();
      await this.runHelpersSetup();
    }
  }

  // Marks the helper check running; false when one runs already or the helpers are ready.
  private beginHelpersSetup(force: boolean): boolean {
    if (this.isHelpersSetupInFlight || (!force && this.state.helpersSetup.status === "ready")) {
      return false;
    }
    this.isHelpersSetupInFlight = true;
    this.update((state) => ({
      ...state,
      helpersSetup: {
        status: "running",
        progress: { completed: 0, total: 0, message: "Checking helper list..." },
        errorMessage: "",
      },
      helperMessage: "Checking helper tools...",
    }));
    return true;
  }

  private async runHelpersSetup(): Promise<void> {
    let answer: { ok: boolean; message: string };
    try {
      answer = await this.backend.ensureHelpersReady((progress) => {
        this.update((state) => ({
          ...state,
          helpersSetup: {
            ...state.helpersSetup,
            status: "running",
            progress: { completed: progress.completed, total: progress.total, message: progress.message },
          },
        }));
        this.scheduleHelpersSetupPatch();
      });
    } catch (failure) {
      answer = { ok: false, message: helpersSetupFailureMessage(failure) };
    }
    this.isHelpersSetupInFlight = false;
    if (answer.ok) {
      this.update((state) => ({
        ...state,
        helpersSetup: readyHelpersSetupState,
        helperMessage: answer.message === "" ? "Helper tools are ready." : answer.message,
      }));
    } else {
      const message = answer.message === "" ? BOOTSTRAP_FAILURE_MESSAGE : answer.message;
      this.update((state) => ({
        ...state,
        helpersSetup: { ...state.helpersSetup, status: "failed", errorMessage: message },
        helperMessage: message,
      }));
    }
    this.render();
  }

  retryHelpersSetup(): Promise<void> | void {
    if (this.isHelpersSetupInFlight || this.state.helpersSetup.status === "running") {
      return;
    }
    return this.startSilentHelpersSetup(true);
  }

  scheduleHelpersSetupPatch(): void {
    if (patchHelpersSetupProgress(this.root, this.state.helpersSetup) === "needsFullRender") {
      this.render();
    }
  }

  scheduleProgressPatch(): void {
    if (this.isPatchPending) {
      return;
    }
    this.isPatchPending = true;
    this.scheduleFrame(() => {
      this.isPatchPending = false;
      if (this.patchProgressSurfaces()) {
        this.render();
      }
    });
  }

  // Answers whether a full render is needed.
  patchProgressSurfaces(): boolean {
    const results: PatchResult[] = [this.patchSidebar()];
    const job = this.state.job;
    if (job && job.state === "running") {
      if (this.state.activeToolId === "dashboard") {
        results.push(this.patchDashboardJob(job));
      }
      const step = this.slots.activeWizardStep?.(this.state, job.tool_id);
      if (this.state.activeToolId === job.tool_id && step === "running" && this.slots.patchRunningCard) {
        results.push(this.slots.patchRunningCard(this.root, this.state));
      }
    }
    return results.includes("needsFullRender");
  }

  private patchSidebar(): PatchResult {
    const running = this.state.activeJobToolId;
    if (running === this.markedRunning) {
      return "noop";
    }
    const items = this.root.querySelectorAll<HTMLElement>(`[${sidebarToolAttribute}]`);
    if (items.length === 0) {
      return "noop";
    }
    this.markedRunning = running;
    for (const item of Array.from(items)) {
      const mark = String(item.getAttribute(sidebarToolAttribute) === running);
      if (item.getAttribute(runningMarkerAttribute) !== mark) {
        item.setAttribute(runningMarkerAttribute, mark);
      }
    }
    // Another tool's wizard on screen: its Start waits while a job runs.
    const wizard = this.root.querySelector<HTMLElement>("[data-wizard-tool-id]");
    return wizard && wizard.dataset.wizardToolId !== running ? "needsFullRender" : "patched";
  }

  private patchDashboardJob(job: JobSnapshot): PatchResult {
    const row = this.root.querySelector<HTMLElement>(`[${progressSurfaceAttribute}="${dashboardJobSurface}"]`);
    if (!row) {
      return "noop";
    }
    const percent = Math.round(job.progress * 100);
    const message = job.message.trim();
    const detail = surfaceField(row, "detail");
    if (detail) {
      detail.textContent = message !== "" ? message : percent > 0 ? `${percent}% complete` : "Working...";
    }
    const fill = surfaceField(row, "fill");
    if (fill) {
      const clamped = Math.min(100, Math.max(0, percent));
      fill.style.width = `${clamped}%`;
      fill.closest('[role="progressbar"]')?.setAttribute("aria-valuenow", String(clamped));
    }
    return "patched";
  }

  render(): void {
    // Nothing is scrolled before the first render; reading it would lay out the page before its
    // first paint.
    const captured = this.holdsStartFrame ? null : this.capture();
    const wasInside = !isFocusLost(this.root);
    const hadOverlay = openOverlay(this.root) !== null;
    const control = focusedControlSelector(this.root);
    const wasOnHeading = isOnStepHeading();
    const shownBefore = this.shownWizard;
    const active = document.activeElement;
    this.draw(active === this.handledField ? null : active);
    this.markedRunning = this.current.activeJobToolId;
    this.slots.afterRender?.(this.root, this.state);
    this.bindEvents();
    const toolId = this.state.activeToolId;
    this.shownWizard = { toolId, step: this.slots.activeWizardStep?.(this.state, toolId) };
    if (captured) {
      this.restore(captured);
    }
    applyRovingTabindex(this.root);
    this.focusOverlay();
    this.settleFocus(wasInside, hadOverlay, control, shownBefore, wasOnHeading);
    const shown = this.shownWizard;
    settleTooltip(!shownBefore || !shown || shownBefore.toolId !== shown.toolId || shownBefore.step !== shown.step);
    this.markRoot();
  }

  // Each region whose markup differs from what it shows is morphed, the other left alone; the
  // root is drawn whole when its frame changes (a start-up failure) or holds no known regions.
  private draw(typedField: Element | null): void {
    const state = this.state;
    const isStarting = !this.hasShellData;
    const holdsStartFrame = this.holdsStartFrame;
    this.holdsStartFrame = false;
    // A first panel drawn whole takes the place of the start-up frame.
    const isFirstPanel = this.hasShellData && !this.isPanelShown;
    this.isPanelShown ||= isFirstPanel;
    const apply = (markup: string) => {
      if (isFirstPanel) {
        this.root.innerHTML = markup;
      } else {
        morphRoot(this.root, markup, typedField);
      }
    };
    if (state.startupError !== undefined) {
      this.regions.forget();
      apply(renderApp(state, this.slots, isStarting).text);
      return;
    }
    const sidebar = this.slots.renderSidebar ? renderSidebarRegion(state, this.slots) : null;
    const panel = renderPanelRegion(state, this.slots, isStarting);
    if (holdsStartFrame && isStarting) {
      this.regions.drawnWhole(sidebar?.text ?? null, panel.text);
      return;
    }
    // The first panel too morphs only the panel: the sidebar the start-up frame drew stays.
    if (this.regions.morph(sidebar?.text ?? null, panel.text, typedField)) {
      return;
    }
    apply(renderShell(sidebar, panel).text);
    this.regions.drawnWhole(sidebar?.text ?? null, panel.text);
  }

  // The control that opened the overlay now shown, for the focus once it closes, and whether it
  // removes something.
  private overlayOpener: { selector: string; isDestructive: boolean } | null = null;

  // A render that took the focused control away: back to the opener of an overlay that closed,
  // else to where the shown wizard goes on. A focus that was nowhere stays there unless the
  // wizard moved to another step.
  private settleFocus(
    wasInside: boolean,
    hadOverlay: boolean,
    control: string | null,
    shownBefore: { toolId: string; step: string | undefined } | null,
    wasOnHeading: boolean,
  ): void {
    const hasOverlay = openOverlay(this.root) !== null;
    if (hasOverlay) {
      if (!hadOverlay) {
        const opener = control ? this.root.querySelector(control) : null;
        this.overlayOpener = control ? { selector: control, isDestructive: opener?.hasAttribute("data-destructive") === true } : null;
      }
      return;
    }
    const opener = hadOverlay ? this.overlayOpener : null;
    if (hadOverlay) {
      this.overlayOpener = null;
    }
    if (!isFocusLost(this.root)) {
      return;
    }
    const shown = this.shownWizard;
    const isNewStep = !shownBefore || !shown || shownBefore.toolId !== shown.toolId || shownBefore.step !== shown.step;
    const isWizardLeft = shownBefore?.step !== undefined && shownBefore.toolId !== shown?.toolId;
    // The focus of an open overlay stays inside it, so a closed one always hands it back.
    if (!hadOverlay && !wasInside && !(isNewStep && shown?.step !== undefined) && !isWizardLeft) {
      return;
    }
    const back = opener ? this.root.querySelector<HTMLElement>(opener.selector) : null;
    if (back && !back.matches(":disabled")) {
      back.focus();
      if (!isFocusLost(this.root)) {
        return;
      }
    }
    // A removal that went through took its control away: the line that reports it, never the
    // next row's remove button.
    if (opener?.isDestructive && !back && focusRemovalReport(this.root)) {
      return;
    }
    if (!focusNextStep(this.root, isNewStep || wasOnHeading)) {
      focusPanelHeading(this.root);
    }
  }

  // Brings the page up to date through `patch` when it can (it answers false, with nothing
  // touched, when it cannot), else by a full render. A focused control that the patch replaced
  // or disabled is found again as a full render would find it.
  patchOrRender(patch: (root: HTMLElement) => boolean): void {
    const focus = captureFocusedField(this.root);
    if (!patch(this.root)) {
      this.render();
      return;
    }
    applyRovingTabindex(this.root);
    const active = document.activeElement;
    if (!active || !this.root.contains(active) || active.matches(":disabled")) {
      restoreFocusedField(this.root, focus);
    }
    this.focusOverlay();
    settleTooltip(false);
  }

  // Keeps the focus inside an open overlay. While a field's change fires on its way out (a
  // click or Tab is moving the focus on), the move ends first: the control it goes to keeps it.
  private focusOverlay(): void {
    if (this.leavingField === null) {
      focusOpenOverlay(this.root);
      return;
    }
    if (!this.isOverlayFocusQueued) {
      this.isOverlayFocusQueued = true;
      setTimeout(() => {
        this.isOverlayFocusQueued = false;
        focusOpenOverlay(this.root);
      }, 0);
    }
  }

  // The text field whose change runs now after the focus left it.
  private leavingField: Element | null = null;
  private isOverlayFocusQueued = false;

  bindEvents(): void {
    bindTooltips(this.root);
    if (this.isDelegationBound) {
      return;
    }
    this.isDelegationBound = true;
    for (const type of ["click", "change", "input", "pointerdown"] as const) {
      this.root.addEventListener(type, (event) => this.dispatch(type, event));
    }
    this.root.addEventListener("keydown", (event) => this.handleKey(event));
    this.root.addEventListener("focusin", (event) => {
      const field = event.target;
      this.focusedField = field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement ? { field, value: field.value } : null;
    });
  }

  private markRoot(): void {
    const appState = this.state.startupError !== undefined ? "error" : this.hasStarted ? "ready" : "starting";
    this.root.dataset.appState = appState;
    this.root.dataset.helpersSetup = this.state.helpersSetup.status;
  }

  private dispatch(type: ActionEvent, event: Event): void {
    const target = event.target instanceof Element ? event.target : null;
    if (!target || !this.root.contains(target)) {
      return;
    }
    const element = target.closest<HTMLElement>("[data-action]");
    if (element && this.root.contains(element)) {
      const action = this.actions.get(element.dataset.action ?? "");
      if (!action || action.on !== type || element.getAttribute("aria-disabled") === "true") {
        return;
      }
      if (element.hasAttribute("data-backdrop-dismiss") && target !== element) {
        return;
      }
      if (type === "click") {
        this.commitTypedField(element);
      }
      this.handledField = element;
      this.leavingField = type === "change" && isTextField(target) && document.activeElement !== target ? target : null;
      try {
        const done = action.handler(element, event, this);
        if (done instanceof Promise) {
          done.catch((failure) => console.error(failure));
        }
        if (element.hasAttribute("data-removes")) {
          focusAfterRemoval(this.root, openOverlay(this.root));
        }
      } finally {
        this.handledField = null;
        this.leavingField = null;
      }
      return;
    }
    if (type !== "click") {
      return;
    }
    const link = target.closest<HTMLElement>("[data-tool-id]");
    if (link && this.root.contains(link) && link.dataset.toolId) {
      this.openTool(link.dataset.toolId);
    }
  }

  // The control whose action runs now: a render it asks for shows the value the action read.
  private handledField: Element | null = null;

  // The text field that took the focus last, with its value then.
  private focusedField: { field: Element; value: string } | null = null;

  // A click on a control that leaves the focus in a field (WebKit's buttons take no focus) first
  // commits what was typed there, as leaving the field would.
  private commitTypedField(clicked: HTMLElement): void {
    const field = document.activeElement;
    if (
      field === null ||
      !isTextField(field) ||
      !this.root.contains(field) ||
      clicked.contains(field) ||
      (this.focusedField?.field === field && this.focusedField.value === field.value)
    ) {
      return;
    }
    const action = this.actions.get(field.dataset.action ?? "");
    if (action?.on !== "change") {
      return;
    }
    // Leaving the field fires its change where the browser does; where it does not, the handler
    // is called as that change would.
    let isChanged = false;
    const seen = () => {
      isChanged = true;
    };
    field.addEventListener("change", seen, { once: true });
    field.blur();
    field.removeEventListener("change", seen);
    if (isChanged) {
      return;
    }
    const done = action.handler(field, new Event("change"), this);
    if (done instanceof Promise) {
      done.catch((failure) => console.error(failure));
    }
  }

  private handleKey(event: KeyboardEvent): void {
    const target = event.target instanceof Element ? event.target : null;
    // Enter in the tool search opens the top match.
    if (event.key === "Enter" && target?.id === toolSearchInputId) {
      const toolId = topSearchMatch(this.root, this.state.sidebarSearchQuery);
      if (toolId) {
        event.preventDefault();
        this.openTool(toolId);
      }
      return;
    }
    if ((event.key === "Enter" || event.key === " ") && target?.closest('[aria-disabled="true"]')) {
      event.preventDefault();
      return;
    }
    if (!handleOverlayKey(this.root, event)) {
      handleRadioKey(event);
    }
  }

  private capture(): CapturedView {
    const keep = (name: string) =>
      Array.from(this.root.querySelectorAll<HTMLElement>(`[data-scroll-keep="${name}"]`), (element) => ({ element, offset: element.scrollTop }));
    const lists: Record<string, KeptScroll[]> = {};
    for (const name of keptScrollLists) {
      lists[name] = keep(name);
    }
    const wizardBody = keep("wizard-body")[0];
    return {
      sidebar: keep("sidebar")[0] ?? null,
      lists,
      wizard: wizardBody && this.shownWizard ? { ...wizardBody, ...this.shownWizard } : null,
      focus: captureFocusedField(this.root),
    };
  }

  // A node the morph kept has its scroll already; only a new one is given the offset it stands
  // for (a new node is at the top). Reading or setting an offset costs a layout of the page.
  private restore(captured: CapturedView): void {
    const keep = (name: string) => Array.from(this.root.querySelectorAll<HTMLElement>(`[data-scroll-keep="${name}"]`));
    const scrollTo = (element: HTMLElement, kept: KeptScroll | null | undefined) => {
      if (kept && kept.element !== element && kept.offset !== 0) {
        element.scrollTop = kept.offset;
      }
    };
    const sidebar = keep("sidebar")[0];
    if (sidebar) {
      scrollTo(sidebar, captured.sidebar);
    }
    for (const name of keptScrollLists) {
      keep(name).forEach((element, index) => scrollTo(element, captured.lists[name][index]));
    }
    const wizardBody = keep("wizard-body")[0];
    const wizard = captured.wizard;
    const shown = this.shownWizard;
    if (wizardBody && wizard && shown) {
      if (wizard.toolId === shown.toolId && wizard.step === shown.step) {
        scrollTo(wizardBody, wizard);
      } else if (wizard.element === wizardBody && wizard.offset !== 0) {
        // Another step starts at the top.
        wizardBody.scrollTop = 0;
      }
    }
    // The morph keeps a focused node that stays; one it moved or replaced is found again.
    if (captured.focus && !isSameControl(document.activeElement, captured.focus)) {
      restoreFocusedField(this.root, captured.focus);
    }
  }

  // Ends the subscriptions (tests).
  dispose(): void {
    this.unsubscribeJobProgress?.();
    this.unsubscribeJobComplete?.();
    this.unsubscribeDrop?.();
  }
}

// The entry: the stored theme, the root element, then the controller's start-up (not awaited).
export function startPage(doc: Document, backend: () => BackendApi, slots: PageSlots): AppController {
  slots.applyStoredTheme?.();
  const root = doc.getElementById("app");
  if (!root) {
    throw new Error("Missing #app root element");
  }
  // index.html's root holds the start-up frame the build wrote in (src/start-frame.ts).
  const controller = new AppController(root, { backend: backend(), slots, holdsStartFrame: root.firstElementChild !== null });
  void controller.init();
  return controller;
}
