// The dashboard: greeting, featured video actions, three totals from the activity history,
// two shortcut lists, and the running job above the newest finished ones.
import type { ActivityRecord, ActivityStats, ActivitySummary, JobSnapshot } from "../api/types";
import {
  catalogueIdOfActivityKind,
  dashboardFeature,
  dashboardShortcuts,
  findTool,
  iconForTool,
  type DashboardShortcut,
} from "../domain/catalogue";
import { formatBytes } from "../domain/format";
import type { HelpersSetupState } from "../domain/helpers-setup";
import { helpersSetupFailureText } from "./helpers-setup-card";
import { renderIcon } from "./icons";
import { dashboardJobSurface, progressFieldAttribute, progressSurfaceAttribute } from "./progress-surfaces";
import { html, raw, type Markup } from "../markup";

export interface DashboardViewModel {
  stats: ActivityStats;
  recentRecords: ActivityRecord[];
  activeJob?: JobSnapshot;
  // Why the helper set-up failed, while it has.
  helpersProblem?: string;
}

export type ActivityTone = "success" | "cancelled" | "failed";

const emptyStats: ActivityStats = { successful_runs: 0, failed_runs: 0, files_processed: 0, bytes_saved: 0 };

export function isJobRunning(job: JobSnapshot | null | undefined): job is JobSnapshot {
  return job?.state === "running";
}

export function buildDashboardViewModel(
  summary: ActivitySummary | undefined,
  job?: JobSnapshot | null,
  helpers?: HelpersSetupState,
): DashboardViewModel {
  return {
    stats: summary?.stats ?? emptyStats,
    recentRecords: summary?.recent_records ?? [],
    activeJob: isJobRunning(job) ? job : undefined,
    ...(helpers?.status === "failed" ? { helpersProblem: helpersSetupFailureText(helpers) } : {}),
  };
}

function renderHelpersProblem(problem: string | undefined): Markup {
  if (problem === undefined) {
    return html``;
  }
  return html`<section class="notification is-warning is-light app-helpers-problem"><h2 class="title is-6">Some tools cannot run yet</h2><p>${problem}</p><button type="button" class="button" data-action="retry-helpers-setup">Try again</button></section>`;
}

export function activityStatusTone(status: string): ActivityTone {
  if (status === "Success") {
    return "success";
  }
  return status === "Cancelled" ? "cancelled" : "failed";
}

const statusLabels: Record<ActivityTone, string> = {
  success: "Completed",
  cancelled: "Stopped",
  failed: "Needs attention",
};

export function activityStatusLabel(status: string): string {
  return statusLabels[activityStatusTone(status)];
}

// A kind without a row keeps its name (its icon is then the dashboard's).
export function normalizeActivityToolId(kind: string): string {
  return catalogueIdOfActivityKind(kind) ?? kind;
}

export function runningJobTitle(job: JobSnapshot): string {
  return findTool(job.tool_id).title;
}

export function runningJobPercent(job: JobSnapshot): number {
  return Math.round(job.progress * 100);
}

export function runningJobDetail(job: JobSnapshot): string {
  const message = job.message.trim();
  if (message !== "") {
    return message;
  }
  const percent = runningJobPercent(job);
  return percent > 0 ? `${percent}% complete` : "Working...";
}

const clampPercent = (percent: number) => Math.min(100, Math.max(0, percent));

const field = (name: string) => raw(` ${progressFieldAttribute}="${name}"`);

export function renderRunningActivityRow(job: JobSnapshot): Markup {
  const title = runningJobTitle(job);
  const percent = clampPercent(runningJobPercent(job));
  return html`<li class="app-activity-row" data-tone="running" ${raw(progressSurfaceAttribute)}="${dashboardJobSurface}"><span class="app-activity-icon app-spin">${renderIcon("hourglass-half", 19)}</span><div class="app-activity-text"><p class="has-text-weight-bold">${title}</p><p class="app-activity-detail"${field("detail")}>${runningJobDetail(job)}</p><div class="app-progress" role="progressbar" aria-label="${title} progress" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${percent}"><div class="app-progress-fill"${field("fill")} style="width: ${percent}%"></div></div></div><span class="tag app-status-tag" data-tone="running">In progress</span></li>`;
}

export function renderRecentActivityRow(record: ActivityRecord, index: number): Markup {
  const tone = activityStatusTone(record.status);
  const detail = record.detail !== "" ? record.detail : record.completed_at;
  return html`<li class="app-activity-row" data-tone="${tone}" data-activity-index="${index}"><span class="app-activity-icon">${renderIcon(iconForTool(normalizeActivityToolId(record.tool)), 19)}</span><div class="app-activity-text"><p class="has-text-weight-bold">${record.title}</p><p class="app-activity-detail">${detail}</p></div><span class="tag app-status-tag" data-tone="${tone}">${activityStatusLabel(record.status)}</span></li>`;
}

function renderShortcutList(title: string, icon: string, shortcuts: readonly DashboardShortcut[]): Markup {
  const rows = shortcuts.map(
    (item) =>
      html`<li><button type="button" class="app-shortcut" data-tool-id="${item.toolId}" data-focus-key="shortcut:${item.toolId}"><span class="app-shortcut-icon">${renderIcon(item.icon, 20)}</span><span class="app-shortcut-text"><span class="app-shortcut-title">${item.title}</span><span class="app-shortcut-subtitle">${item.subtitle}</span></span>${renderIcon("arrow-right", 16, "app-shortcut-arrow")}</button></li>`,
  );
  return html`<div class="column"><section class="box app-card"><h2 class="title is-6 app-card-heading">${renderIcon(icon, 18)}<span>${title}</span></h2><ul class="app-shortcuts">${rows}</ul></section></div>`;
}

function renderFigure(label: string, value: string, icon: string, tone: string): Markup {
  return html`<div class="column"><div class="box app-card app-figure" data-tone="${tone}"><span class="app-figure-icon">${renderIcon(icon, 22)}</span><div><p class="app-figure-value">${value}</p><p class="app-figure-label">${label}</p></div></div></div>`;
}

// The featured card's buttons, the first one primary.
const featureButtons = (): Markup[] =>
  dashboardFeature.map(
    (item, index) =>
      html`<button type="button" class="button${index === 0 ? " is-primary" : ""}" data-tool-id="${item.toolId}" data-focus-key="feature:${item.toolId}"><span class="icon">${renderIcon(item.icon, 16)}</span><span>${item.title}</span></button>`,
  );

export function renderDashboard(model: DashboardViewModel): Markup {
  const newest = model.recentRecords.slice(-3).reverse();
  const rows: Markup[] = [];
  if (model.activeJob) {
    rows.push(renderRunningActivityRow(model.activeJob));
  }
  newest.forEach((record, index) => rows.push(renderRecentActivityRow(record, index)));
  const recent =
    rows.length > 0
      ? html`<ul class="app-activity-list">${rows}</ul>`
      : html`<div class="app-activity-empty"><p>Your completed work will appear here.</p><p>Choose a tool to start your first batch.</p></div>`;
  return html`<section class="section app-dashboard"><header class="block"><h1 class="title is-3">Welcome back!</h1><p class="subtitle is-6">Here's what you can do today</p></header>${renderHelpersProblem(model.helpersProblem)}<section class="box app-card app-feature"><div class="app-feature-body"><span class="tag app-feature-badge">${renderIcon("zap", 14)}<span>Featured for Creators</span></span><h2 class="title is-4">Batch Video Editing</h2><p class="block">Process multiple videos at once. Convert, trim, compress, and export batches of files in one guided flow.</p><div class="buttons">${featureButtons()}</div></div><span class="app-feature-art">${renderIcon("film", 112)}</span></section><div class="columns app-figures">${renderFigure("Files processed", String(model.stats.files_processed), "check", "green")}${renderFigure("Space saved", formatBytes(model.stats.bytes_saved), "cloud-download", "blue")}${renderFigure("Runs completed", String(model.stats.successful_runs), "trending-up", "purple")}</div><div class="columns app-shortcut-lists">${renderShortcutList("Video Tools", "clapperboard", dashboardShortcuts.video)}${renderShortcutList("Document Tools", "file-lines", dashboardShortcuts.documents)}</div><section class="box app-card"><h2 class="title is-6 app-card-heading">${renderIcon("clock", 18)}<span>Recent Activity</span></h2>${recent}</section></section>`;
}
