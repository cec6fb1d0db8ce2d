// The page a wizard shows when its job ended: success, stop or failure, with figures, file lists
// and what to do next; each tool's pages come from its results slot, built from the pieces here. The
// result stays raw; each text is escaped where it is inserted.
import type { RunResult } from "../../api/types";
import { formatMegabytes } from "../../domain/format";
import type { ResultAction, ResultsPage, ResultsPageKind } from "../../domain/run-pages";
import type { ToolWizardState } from "../../domain/wizard-state";
import { wizardSlots } from "../../domain/wizard-slots";
import { html, type Markup } from "../../markup";

export type { ResultAction, ResultsPage, ResultsPageKind };

export function savedPercent(before: number, after: number): number {
  return before > 0 ? Math.round(((before - after) * 100) / before) : 0;
}

export function compressionRow(name: string, before: number, after: number): string {
  return `${name} ${formatMegabytes(before)} > ${formatMegabytes(after)} · ${savedPercent(before, after)}% smaller`;
}

// The folder part of a path; none without a separator or when it is the first character.
export function folderOf(path: string): string | undefined {
  const index = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return index > 0 ? path.slice(0, index) : undefined;
}

export const dash = (value: number) => (value === 0 ? "—" : String(value));
export const skippedStat = (skipped: string[]) => ({ label: "Skipped", value: skipped.length === 0 ? "—" : String(skipped.length) });
export const skipNote = (verb: string, skipped: string[]) => (skipped.length > 0 ? ` Some files could not be ${verb} and were skipped.` : "");
// One row per skipped name, with its reason when the core gave one.
export function skippedRows(result: RunResult): string[] {
  const reasons = result.skipped_file_reasons ?? [];
  return (result.skipped_file_names ?? []).map((name, index) => (reasons[index] ? `${name} — ${reasons[index]}` : name));
}
export const skippedList = (result: RunResult) => {
  const rows = skippedRows(result);
  return rows.length > 0 ? [{ heading: "Skipped", rows }] : [];
};
export const openPath = (result: RunResult) => result.output_root || result.output_path || "";
export const openAction = (label: string, path: string | undefined): ResultAction[] => (path ? [{ label, action: "open-output", path }] : []);
export const startOver = (label: string): ResultAction => ({ label, action: "results-start-over" });
export const resume = (label: string): ResultAction => ({ label, action: "results-resume" });
export const done: ResultAction = { label: "Done", action: "wizard-next" };

export function page(kind: ResultsPageKind, title: string, subtitle: string, more: Partial<ResultsPage> = {}): ResultsPage {
  return { kind, title, subtitle, lines: [], stats: [], lists: [], groups: [], actions: [], ...more };
}

export const resumeCard = (text: string): ResultsPage["card"] => ({
  title: "What would you like to do?",
  text,
  actions: [resume("Resume"), startOver("Start over")],
});

// A stop that leaves nothing to resume: what was kept, and starting again.
export function plainStopPage(title: string, subtitle: string, again: string): ResultsPage {
  return page("stopped", title, subtitle, { actions: [startOver(again), done] });
}

export interface MediaSuccessTexts {
  one: string;
  many: (n: number) => string;
  verb: string;
  first: string;
  third: string;
  again: string;
}

// The success page of the audio and video tools; `shownFiles` lists where the files went and
// their names, `resumable` offers the files a run did not finish.
export function mediaSuccessPage(media: MediaSuccessTexts, result: RunResult, shown: { files: boolean; resumable?: boolean } = { files: true }): ResultsPage {
  const names = result.file_names ?? [];
  const skipped = result.skipped_file_names ?? [];
  const items = Math.max(result.output_count, names.length, 1);
  const selected = Math.max(result.files_discovered ?? items, items, 1);
  const path = openPath(result);
  const pending = result.pending_input_names ?? [];
  return page("success", "All done!", `${items === 1 ? media.one : media.many(items)}${skipNote(media.verb, skipped)}`, {
    lines: shown.files && path ? [path] : [],
    stats: [{ label: media.first, value: String(items) }, skippedStat(skipped), { label: media.third, value: String(selected) }],
    card:
      shown.resumable && pending.length > 0
        ? { title: "", text: `${pending.length}${pending.length === 1 ? " file" : " files"} were not finished.`, actions: [resume("Resume")] }
        : undefined,
    lists: [...(shown.files && names.length > 0 ? [{ heading: "Files", rows: [...names] }] : []), ...skippedList(result)],
    actions: [startOver(media.again), ...openAction("Open folder", path), done],
  });
}

const generalFailureSubtitle = "Check the note below, adjust your files or save location, then try again.";

function failurePage(toolId: string, result: RunResult, general: boolean): ResultsPage {
  const { results, running } = wizardSlots(toolId);
  const own = results.failureTexts;
  const subtitle = own?.subtitle ?? generalFailureSubtitle;
  const label = own?.again ?? (general ? "Start over" : "Try again");
  const again: ResultAction = !general && label === "Try again" && running.worksThroughFiles ? { label, action: "results-try-again" } : startOver(label);
  const lists = own?.lists?.(result) ?? skippedList(result);
  return page("failed", "Could not finish", subtitle, { error: errorText(toolId, result), lists, actions: [again, done] });
}

// The text the error card shows and "Copy error" copies.
export function errorText(toolId: string, result: RunResult): string {
  return wizardSlots(toolId).results.errorText?.(result) ?? result.message;
}

export function buildResultsPage(toolId: string, record: ToolWizardState): ResultsPage {
  const result = record.result;
  if (!result) {
    return page("empty", "All done!", "Results will appear here.", { actions: [done] });
  }
  const { results } = wizardSlots(toolId);
  if (!results.successPage) {
    return failurePage(toolId, result, true);
  }
  if (result.cancelled) {
    return results.stoppedPage?.(result) ?? failurePage(toolId, result, true);
  }
  if (!result.ok) {
    return failurePage(toolId, result, false);
  }
  return results.successPage(result, record.inputEntries);
}

function renderAction(toolId: string, action: ResultAction, primary: boolean): Markup {
  const path = action.path !== undefined ? html` data-path="${action.path}"` : "";
  const tone = primary ? " is-primary" : "";
  return html`<button type="button" class="button${tone}" data-action="${action.action}" data-tool-id="${toolId}"${path}>${action.label}</button>`;
}

export function renderResultsStep(toolId: string, record: ToolWizardState): Markup {
  const p = buildResultsPage(toolId, record);
  const lines = p.lines.map((line) => html`<p class="app-results-line">${line}</p>`);
  const stats =
    p.stats.length > 0
      ? html`<dl class="app-results-stats">${p.stats.map((stat) => html`<div class="app-results-stat"><dt>${stat.label}</dt><dd>${stat.value}</dd></div>`)}</dl>`
      : "";
  const error =
    p.error !== undefined
      ? html`<div class="notification is-danger is-light app-results-error"><p data-results-error>${p.error}</p><button type="button" class="button is-small" data-action="copy-error" data-tool-id="${toolId}">Copy error</button></div>`
      : "";
  const message = p.message ? html`<div class="box app-results-message"><p>${p.message}</p></div>` : "";
  const card = p.card
    ? html`<div class="box app-results-card">${p.card.title ? html`<h3 class="title is-6">${p.card.title}</h3>` : ""}<p>${p.card.text}</p><div class="buttons">${p.card.actions.map((action, index) => renderAction(toolId, action, index === 0))}</div></div>`
    : "";
  const lists = p.lists.map(
    (list) => html`<section class="app-results-list"><h3 class="title is-6">${list.heading}</h3><ul>${list.rows.map((row) => html`<li>${row}</li>`)}</ul></section>`,
  );
  const groups =
    p.groups.length > 0
      ? html`<section class="app-results-list"><h3 class="title is-6">Duplicate groups</h3>${p.groups.map(
          (group) => html`<div class="app-results-group"><p><strong>Keep</strong> ${group.keeper}</p><ul>${group.duplicates.map((item) => html`<li>${item}</li>`)}</ul></div>`,
        )}</section>`
      : "";
  const actions = html`<div class="buttons app-results-actions">${p.actions.map((action) => renderAction(toolId, action, action.action === "wizard-next"))}</div>`;
  return html`<div class="box app-results" data-results-page="${p.kind}"><header class="app-results-heading"><h2 class="title is-4">${p.title}</h2><p>${p.subtitle}</p></header>${lines}${stats}${error}${message}${card}${lists}${groups}${actions}</div>`;
}
