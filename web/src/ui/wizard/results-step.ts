// The page a wizard shows when its job ended: success, stop or failure per tool, with figures,
// file lists and what to do next. The result stays raw; each text is escaped where it is inserted.
import type { RunResult } from "../../api/types";
import { formatCleanupSize, formatMegabytes, formatSavedAmount } from "../../domain/format";
import type { ToolInputEntry } from "../../domain/tool-input";
import type { ToolWizardState } from "../../domain/wizard-state";
import { html, type Markup } from "../widgets/markup";
import { fileToolIds } from "./running-step";

export type ResultsPageKind = "success" | "stopped" | "failed" | "empty";

export interface ResultAction {
  label: string;
  action: "results-start-over" | "results-try-again" | "results-resume" | "open-output" | "wizard-next";
  path?: string;
}

export interface ResultsPage {
  kind: ResultsPageKind;
  title: string;
  subtitle: string;
  lines: string[];
  stats: Array<{ label: string; value: string }>;
  error?: string;
  message?: string;
  card?: { title: string; text: string; actions: ResultAction[] };
  lists: Array<{ heading: string; rows: string[] }>;
  groups: Array<{ keeper: string; duplicates: string[] }>;
  actions: ResultAction[];
}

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

function inputsFolder(entries: readonly ToolInputEntry[]): string | undefined {
  const ready = entries.filter((entry) => entry.status === "ready");
  const folder = ready.find((entry) => entry.kind === "folder");
  if (folder) {
    return folder.path;
  }
  const file = ready.find((entry) => entry.kind === "file");
  return file ? folderOf(file.path) : undefined;
}

const dash = (value: number) => (value === 0 ? "—" : String(value));
const skippedStat = (skipped: string[]) => ({ label: "Skipped", value: skipped.length === 0 ? "—" : String(skipped.length) });
const skipNote = (verb: string, skipped: string[]) => (skipped.length > 0 ? ` Some files could not be ${verb} and were skipped.` : "");
// One row per skipped name, with its reason when the core gave one.
export function skippedRows(result: RunResult): string[] {
  const reasons = result.skipped_file_reasons ?? [];
  return (result.skipped_file_names ?? []).map((name, index) => (reasons[index] ? `${name} — ${reasons[index]}` : name));
}
const skippedList = (result: RunResult) => {
  const rows = skippedRows(result);
  return rows.length > 0 ? [{ heading: "Skipped", rows }] : [];
};
const openPath = (result: RunResult) => result.output_root || result.output_path || "";
const openAction = (label: string, path: string | undefined): ResultAction[] => (path ? [{ label, action: "open-output", path }] : []);
const startOver = (label: string): ResultAction => ({ label, action: "results-start-over" });
const resume = (label: string): ResultAction => ({ label, action: "results-resume" });
const done: ResultAction = { label: "Done", action: "wizard-next" };

function page(kind: ResultsPageKind, title: string, subtitle: string, more: Partial<ResultsPage> = {}): ResultsPage {
  return { kind, title, subtitle, lines: [], stats: [], lists: [], groups: [], actions: [], ...more };
}

const toolsWithPages = new Set([...fileToolIds, "media_download", "duplicate_file_finder", "temp_files_cleaner"]);

const failureTexts: Readonly<Record<string, [string, string]>> = {
  pdf_password: ["Check the note below, adjust your password or save location, then try again.", "Try again"],
  video_merge: ["Check the note below, adjust your clips or save location, then try again.", "Try again"],
  media_download: ["Review the note below, then adjust the links, options, or destination and try again.", "Download more media"],
  duplicate_file_finder: ["Check the note below, adjust your folders or options, then try again.", "Try again"],
  temp_files_cleaner: ["Check the note below, adjust your selections, then try again.", "Try again"],
  pdf_compress: ["Check the note below, adjust your files or save location, then try again.", "Compress more files"],
};

// "Try again" of a file tool goes back to the run's last step with every choice kept.
const retryTools = new Set(fileToolIds);

function failurePage(toolId: string, result: RunResult, general: boolean): ResultsPage {
  const own = Object.hasOwn(failureTexts, toolId) ? failureTexts[toolId] : undefined;
  const subtitle = own?.[0] ?? failureTexts.pdf_compress[0];
  const label = own?.[1] ?? (general ? "Start over" : "Try again");
  const again: ResultAction = !general && label === "Try again" && retryTools.has(toolId) ? { label, action: "results-try-again" } : startOver(label);
  const changed = toolId === "pdf_password" ? (result.file_names ?? []) : [];
  const lists = changed.length > 0 ? [{ heading: `Already updated before the error (${changed.length})`, rows: [...changed] }] : [];
  return page("failed", "Could not finish", subtitle, { error: errorText(toolId, result), lists, actions: [again, done] });
}

// The text the error card shows and "Copy error" copies.
export function errorText(toolId: string, result: RunResult): string {
  if (toolId === "duplicate_file_finder" || toolId === "temp_files_cleaner") {
    return result.message || result.summary;
  }
  return result.message;
}

const plainStops: Readonly<Record<string, [string, string, string]>> = {
  pdf_merge: ["Stopped", "You stopped before the new PDF was finished. Nothing new was saved.", "Combine more files"],
  video_merge: ["Stopped", "You stopped before the combined video was finished. Nothing new was saved.", "Merge more videos"],
  pdf_split: ["Stopped", "You stopped before the split finished. Any completed pages were saved.", "Split more files"],
  audio_convert: ["Process cancelled", "You stopped before all audio files were converted. Any finished files were saved.", "Convert more audio"],
  audio_edit: ["Process cancelled", "You stopped before all audio edits finished. Any finished files were saved.", "Edit more audio"],
  video_convert: ["Process cancelled", "You stopped before all videos were converted. Any finished files were saved.", "Convert more videos"],
  video_from_audio: ["Creation stopped", "You stopped before all videos were finished. Any completed files were saved.", "Create more videos"],
};

function compressionRows(result: RunResult): string[] {
  const names = result.file_names ?? [];
  return names.map((name, index) => compressionRow(name, result.file_bytes_before?.[index] ?? 0, result.file_bytes_after?.[index] ?? 0));
}

const resumeCard = (text: string): ResultsPage["card"] => ({
  title: "What would you like to do?",
  text,
  actions: [resume("Resume"), startOver("Start over")],
});

function stoppedPage(toolId: string, result: RunResult): ResultsPage {
  const pendingNames = result.pending_input_names ?? [];
  const plain = Object.hasOwn(plainStops, toolId) ? plainStops[toolId] : undefined;
  if (plain) {
    return page("stopped", plain[0], plain[1], { actions: [startOver(plain[2]), done] });
  }
  switch (toolId) {
    case "pdf_compress": {
      const count = result.output_count;
      const total = result.files_discovered ?? Math.max(count, 1);
      const pending = pendingNames.length;
      const subtitle =
        total <= 1
          ? count === 0
            ? "You stopped the compression before the file was processed."
            : "You stopped the compression. The file was completed."
          : `You stopped the compression. ${count} of ${total} files were completed.`;
      const saved = formatSavedAmount(Math.max(0, result.bytes_before - result.bytes_after));
      return page("stopped", "Process cancelled", subtitle, {
        stats: [
          { label: "Completed", value: `${count} files` },
          { label: "Not processed", value: `${pending} files` },
          { label: "Saved so far", value: `${saved.value} ${saved.unit}` },
        ],
        card: resumeCard(pending === 1 ? "You have 1 file that was not processed." : `You have ${pending} files that were not processed.`),
        lists: count > 0 ? [{ heading: `Completed files (${count})`, rows: compressionRows(result) }] : [],
      });
    }
    case "pdf_password":
      return page("stopped", "Stopped early", "You stopped before every file was finished. Any completed files were saved.", {
        actions: [resume("Continue remaining files"), startOver("Lock or unlock more files"), done],
      });
    case "video_edit":
      return page("stopped", "Process cancelled", "You stopped before all video edits finished. Any finished files were saved.", {
        actions: [...(pendingNames.length > 0 ? [resume("Continue remaining files")] : []), startOver("Edit more videos"), done],
      });
    case "media_download":
      return page("stopped", "Download stopped", result.message || "You stopped before the download finished.", {
        card: (result.pending_urls ?? []).length > 0 ? resumeCard("You stopped before every link finished downloading.") : undefined,
        actions: [...openAction("Open folder", openPath(result)), done],
      });
    case "duplicate_file_finder":
      return page("stopped", "Duplicate scan stopped", result.message || "You stopped before the scan finished.", {
        actions: [startOver("Scan again"), done],
      });
    default:
      return failurePage(toolId, result, true);
  }
}

const mediaTexts: Readonly<Record<string, { one: string; many: (n: number) => string; verb: string; first: string; third: string; again: string }>> = {
  audio_convert: { one: "Your audio file was converted successfully.", many: (n) => `${n} audio files were converted successfully.`, verb: "converted", first: "Audio finished", third: "Audio selected", again: "Convert more audio" },
  audio_edit: { one: "Your edited audio file is ready.", many: (n) => `${n} audio files were edited successfully.`, verb: "edited", first: "Audio finished", third: "Audio selected", again: "Edit more audio" },
  video_convert: { one: "Your video file was converted successfully.", many: (n) => `${n} video files were converted successfully.`, verb: "converted", first: "Videos finished", third: "Videos selected", again: "Convert more videos" },
  video_edit: { one: "Your edited video file is ready.", many: (n) => `${n} video files were edited successfully.`, verb: "edited", first: "Videos finished", third: "Videos selected", again: "Edit more videos" },
  video_from_audio: { one: "Your new video file has been saved successfully.", many: () => "Your new video files have been saved successfully.", verb: "processed", first: "Videos finished", third: "Audio selected", again: "Create more videos" },
};

function successPage(toolId: string, result: RunResult, entries: readonly ToolInputEntry[]): ResultsPage {
  const names = result.file_names ?? [];
  const skipped = result.skipped_file_names ?? [];
  const items = Math.max(result.output_count, names.length, 1);
  const media = Object.hasOwn(mediaTexts, toolId) ? mediaTexts[toolId] : undefined;
  if (media) {
    const selected = Math.max(result.files_discovered ?? items, items, 1);
    const path = openPath(result);
    const pending = result.pending_input_names ?? [];
    const shownFiles = toolId !== "video_from_audio";
    return page("success", "All done!", `${items === 1 ? media.one : media.many(items)}${skipNote(media.verb, skipped)}`, {
      lines: shownFiles && path ? [path] : [],
      stats: [{ label: media.first, value: String(items) }, skippedStat(skipped), { label: media.third, value: String(selected) }],
      card:
        toolId === "video_edit" && pending.length > 0
          ? { title: "", text: `${pending.length}${pending.length === 1 ? " file" : " files"} were not finished.`, actions: [resume("Resume")] }
          : undefined,
      lists: [...(shownFiles && names.length > 0 ? [{ heading: "Files", rows: [...names] }] : []), ...skippedList(result)],
      actions: [startOver(media.again), ...openAction("Open folder", path), done],
    });
  }
  switch (toolId) {
    case "pdf_compress": {
      // Where the files went: the chosen folder, else beside the output, else the inputs' folder.
      const folder = result.output_root || (result.output_path ? folderOf(result.output_path) : undefined) || inputsFolder(entries);
      return page(
        "success",
        "All done!",
        `${items === 1 ? "Your 1 PDF file has been compressed successfully." : `Your ${items} PDF files have been compressed successfully.`}${skipNote("compressed", skipped)}`,
        {
          stats: [
            { label: "Compressed", value: String(items) },
            skippedStat(skipped),
            { label: "You saved", value: `${savedPercent(result.bytes_before, result.bytes_after)}%` },
          ],
          lists: [{ heading: "Processed files", rows: compressionRows(result) }, ...skippedList(result)],
          actions: [startOver("Compress more files"), ...openAction("Open folder", folder), done],
        },
      );
    }
    case "pdf_merge":
      return page(
        "success",
        "All done!",
        `${items === 1 ? "Your files are now one combined PDF." : `Your ${items} items are now one combined PDF.`}${skipped.length > 0 ? " Some files could not be combined and were skipped." : ""}`,
        {
          lines: result.output_path ? [result.output_path] : [],
          stats: [{ label: "Items combined", value: String(items) }, skippedStat(skipped), { label: "New file size", value: formatMegabytes(result.bytes_after) }],
          lists: [{ heading: "Combined", rows: [...names] }, ...skippedList(result)],
          actions: [startOver("Combine more files"), ...openAction("Open combined PDF", result.output_path), done],
        },
      );
    case "video_merge":
      return page("success", "All done!", "Your merged video has been saved successfully.", {
        lines: result.output_path ? [result.output_path] : [],
        stats: [{ label: "Clips combined", value: String(items) }],
        actions: [...openAction("Open folder", result.output_root), startOver("Merge more videos"), done],
      });
    case "pdf_split": {
      const pages = Math.max(0, result.output_count);
      const path = openPath(result);
      return page(
        "success",
        "All done!",
        `${pages === 1 ? "Your PDF is now split into 1 separate file." : `Your PDFs are now split into ${pages} separate files.`}${skipped.length > 0 ? " Some files could not be split and were skipped." : ""}`,
        {
          lines: path ? [path] : [],
          stats: [{ label: "Pages written", value: String(pages) }, { label: "PDFs split", value: dash(names.length) }, skippedStat(skipped)],
          actions: [startOver("Split more files"), ...openAction("Open output folder", path), done],
        },
      );
    }
    case "pdf_password": {
      const updated = result.output_count;
      const found = result.files_discovered ?? updated + skipped.length;
      const subtitle =
        updated === 0 && skipped.length > 0
          ? "No PDFs needed changes. Files that were already in the right state were skipped."
          : updated === 1
            ? "Your PDF was updated successfully."
            : updated > 1
              ? `${updated} PDFs were updated successfully.`
              : "Your PDFs were processed.";
      return page("success", "All done!", subtitle, {
        stats: [{ label: "Updated", value: dash(updated) }, { label: "Skipped", value: dash(skipped.length) }, { label: "PDFs found", value: dash(found) }],
        lists: skippedList(result),
        actions: [startOver("Lock or unlock more files"), ...openAction("Open folder", openPath(result)), done],
      });
    }
    case "media_download": {
      const written = Math.max(0, result.output_count);
      const found = Math.max(result.files_discovered ?? written + skipped.length, written + skipped.length);
      const finished = Math.max(found - skipped.length, written > 0 ? 1 : 0);
      return page("success", "All done!", `Your media download finished successfully.${skipped.length > 0 ? " Some links could not be downloaded and were skipped." : ""}`, {
        stats: [{ label: "Files saved", value: dash(written) }, skippedStat(skipped), { label: "Links finished", value: dash(finished) }],
        message: result.message,
        lists: skippedList(result),
        actions: [...openAction("Open folder", openPath(result)), startOver("Download more media"), done],
      });
    }
    case "duplicate_file_finder": {
      const payload = (result.duplicate_finder ?? {}) as Record<string, unknown>;
      const groups = Array.isArray(payload.duplicate_groups) ? (payload.duplicate_groups as Array<Record<string, unknown>>) : [];
      const count = typeof payload.duplicate_group_count === "number" ? payload.duplicate_group_count : groups.length;
      const affected = typeof payload.duplicate_files_affected === "number" ? payload.duplicate_files_affected : result.output_count;
      const space = typeof payload.bytes_reclaimable === "number" ? payload.bytes_reclaimable : result.bytes_before;
      const report = typeof payload.report_path === "string" && payload.report_path !== "" ? payload.report_path : result.output_path;
      return page("success", "Duplicate scan complete", result.summary || result.message, {
        stats: [
          { label: "Groups", value: String(count) },
          { label: "Duplicate files", value: String(affected) },
          { label: "Space", value: formatCleanupSize(space) },
        ],
        groups: groups.map((group) => ({
          keeper: String(group.keeper ?? ""),
          duplicates: Array.isArray(group.duplicates) ? group.duplicates.map(String) : [],
        })),
        actions: [startOver("Scan again"), ...openAction("Open report", report), done],
      });
    }
    case "temp_files_cleaner": {
      const payload = (result.temp_files_cleaner ?? {}) as Record<string, unknown>;
      const reclaimed = typeof payload.total_bytes === "number" ? payload.total_bytes : result.bytes_before - result.bytes_after;
      return page("success", "Cleanup complete", result.summary || result.message, {
        stats: [
          { label: "Categories cleaned", value: String(result.output_count) },
          { label: "Space reclaimed", value: formatCleanupSize(Math.max(0, reclaimed)) },
        ],
        actions: [startOver("Scan again"), done],
      });
    }
    default:
      return failurePage(toolId, result, true);
  }
}

export function buildResultsPage(toolId: string, record: ToolWizardState): ResultsPage {
  const result = record.result;
  if (!result) {
    return page("empty", "All done!", "Results will appear here.", { actions: [done] });
  }
  if (!toolsWithPages.has(toolId)) {
    return failurePage(toolId, result, true);
  }
  if (result.cancelled) {
    return stoppedPage(toolId, result);
  }
  if (!result.ok) {
    return failurePage(toolId, result, false);
  }
  return successPage(toolId, result, record.inputEntries);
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
