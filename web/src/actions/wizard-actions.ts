// What the wizard's controls do: navigation, presets, the input list (pickers, drops, scans,
// removal, toggles, links) and the destination fields.
import { formatThrownError } from "../api/backend";
import type { AppState } from "../domain/app-state";
import type { ActionHandler, PageController } from "../domain/page-controller";
import { findTool } from "../domain/catalogue";
import type { DestinationSettings } from "../domain/destination";
import {
  applyScanAnswer,
  applyScanFailure,
  createInputEntry,
  flattenInputPaths,
  isInputBusy,
  readPathFailureText,
  splitLinkText,
  unsupportedFileTitle,
  type InputEntryKind,
  type ToolInputAlert,
  type ToolInputEntry,
} from "../domain/tool-input";
import { buildWizardView, destinationContext, freshToolWizardState, getToolWizardState, jumpToStep, nextWizardStep, otherRunningJob, prepareDestinationStepDefaults, stepBack, withToolWizardState } from "../domain/wizard";
import { type ToolWizardState, type WizardStepId } from "../domain/wizard-state";
import { getToolWizardConfig } from "../domain/wizard-config";
import { wizardSlots } from "../domain/wizard-slots";
import { destinationFieldId, type DestinationField } from "../ui/wizard/destination-step";
import { linkInputId, listFileTypes, type InputListRole } from "../ui/wizard/input-step";

// What starts jobs from the wizard, handed in by the composition.
export interface WizardJobStarts {
  startToolJob(controller: PageController, toolId: string): void | Promise<void>;
  startScanJob(controller: PageController, toolId: string): void | Promise<void>;
}

export function wizardRecord<R extends ToolWizardState = ToolWizardState>(controller: PageController, toolId: string): R {
  return getToolWizardState<R>(controller.state, toolId);
}

export function storeWizardRecord<R extends ToolWizardState>(controller: PageController, toolId: string, record: R): void {
  controller.update((state) => withToolWizardState(state, toolId, record));
}

export function changeRecord<R extends ToolWizardState = ToolWizardState>(controller: PageController, toolId: string, change: (record: R) => R): void {
  controller.update((state) => withToolWizardState(state, toolId, change(getToolWizardState<R>(state, toolId))));
}

const toolIdOf = (element: HTMLElement) => element.dataset.toolId ?? "";

// Field values of the shown step back into the record: the link box, the destination fields,
// then the screen's own (its options', then its destination's).
export function readWizardInputsFromDom(root: ParentNode, record: ToolWizardState): ToolWizardState {
  let next = record;
  const toolId = record.toolId;
  const links = root.querySelector<HTMLTextAreaElement>(`#${linkInputId(toolId)}`);
  if (links) {
    next = { ...next, urlText: links.value, urls: splitLinkText(links.value) };
  }
  if (next.destinationOverlayOpen) {
    const destination: DestinationSettings = { ...next.destination };
    for (const field of ["suffix", "newFolderName", "outputDirectory"] as const) {
      const input = root.querySelector<HTMLInputElement>(`#${destinationFieldId(toolId, field)}`);
      if (input) {
        destination[field] = input.value;
      }
    }
    next = { ...next, destination };
  }
  const { options, destination } = wizardSlots(toolId);
  next = options.readFields?.(root, next) ?? next;
  return destination.readFields?.(root, next) ?? next;
}

function readFields(controller: PageController, toolId: string): void {
  changeRecord(controller, toolId, (record) => readWizardInputsFromDom(controller.root, record));
}

const wizardNext = (starts: WizardJobStarts): ActionHandler => (element, _event, controller) => {
  const toolId = toolIdOf(element);
  const config = getToolWizardConfig(toolId);
  readFields(controller, toolId);
  const record = wizardRecord(controller, toolId);
  const view = buildWizardView(config, record, controller.state.helpersSetup, otherRunningJob(controller.state, toolId));
  if (!view.isPrimaryEnabled) {
    return;
  }
  const step = record.activeStep;
  if (step === "destination") {
    return starts.startToolJob(controller, toolId);
  }
  if (step === "results") {
    controller.update((state) => ({ ...state, activeToolId: "dashboard" }));
    controller.render();
    controller.backend.clearJob().catch(() => {});
    return;
  }
  if (step === "input" && wizardSlots(toolId).inputs.startScan) {
    return starts.startScanJob(controller, toolId);
  }
  return advance(controller, toolId, step);
};

async function advance(controller: PageController, toolId: string, from: WizardStepId): Promise<void> {
  const config = getToolWizardConfig(toolId);
  const { inputs, options } = wizardSlots(toolId);
  const to = nextWizardStep(config, from);
  changeRecord(controller, toolId, (record) => {
    let next = readWizardInputsFromDom(controller.root, { ...record, activeStep: to });
    next = inputs.syncOrder?.(next) ?? next;
    next = options.leaveForwards?.(from, next) ?? next;
    if (to === "destination") {
      next = prepareDestinationStepDefaults(toolId, next, destinationContext(controller.state));
    }
    return next;
  });
  if (config.steps.includes("order") && from === "input") {
    await refreshByteTotal(controller, toolId);
  }
  controller.render();
}

export const wizardBack: ActionHandler = (element, _event, controller) => {
  const toolId = toolIdOf(element);
  changeRecord(controller, toolId, (record) => stepBack(getToolWizardConfig(toolId), record));
  controller.render();
};

export const wizardJump: ActionHandler = (element, _event, controller) => {
  const toolId = toolIdOf(element);
  changeRecord(controller, toolId, (record) => jumpToStep(getToolWizardConfig(toolId), record, element.dataset.stepId ?? ""));
  controller.render();
};

export const choosePreset: ActionHandler = (element, _event, controller) => {
  const toolId = toolIdOf(element);
  const preset = element.dataset.presetId ?? "";
  changeRecord(controller, toolId, (record) => ({ ...record, preset }));
  controller.render();
};

// A fresh record as on first use; the screens' resets on top; the job left is forgotten.
export function resetToolWizard(controller: PageController, toolId: string): void {
  controller.update((state) => {
    const context = destinationContext(state);
    let record = prepareDestinationStepDefaults(toolId, freshToolWizardState(state, toolId), context);
    record = wizardSlots(toolId).destination.reset?.(record, context) ?? record;
    return withToolWizardState(state, toolId, record);
  });
  controller.backend.clearJob().catch(() => {});
  controller.render();
}

// The input list machinery, for the input list and the visuals list.
interface ListAccess {
  entries(record: ToolWizardState): ToolInputEntry[];
  alert(record: ToolWizardState): ToolInputAlert | undefined;
  with(record: ToolWizardState, entries: ToolInputEntry[], alert: ToolInputAlert | undefined): ToolWizardState;
}

const lists: Record<InputListRole, ListAccess> = {
  input: {
    entries: (record) => record.inputEntries,
    alert: (record) => record.inputAlert,
    with: (record, inputEntries, inputAlert) => ({ ...record, inputEntries, inputAlert }),
  },
  visuals: {
    entries: (record) => record.visualEntries,
    alert: (record) => record.visualInputAlert,
    with: (record, visualEntries, visualInputAlert) => ({ ...record, visualEntries, visualInputAlert }),
  },
};

const listRole = (element: HTMLElement): InputListRole => (element.dataset.list === "visuals" ? "visuals" : "input");

function fileOrdering(state: AppState): string {
  return state.preferences?.default_file_ordering || "filename_asc";
}

// The byte total of what the job would read, where the tool shows it; no total while busy,
// without inputs, or when the sizes cannot be read.
export async function refreshByteTotal(controller: PageController, toolId: string): Promise<void> {
  const { inputs } = wizardSlots(toolId);
  if (!inputs.showsByteTotal) {
    return;
  }
  const record = wizardRecord(controller, toolId);
  const pathsOf = (current: ToolWizardState) => inputs.jobInputs?.(current) ?? flattenInputPaths(current.inputEntries);
  const paths = pathsOf(record);
  if (isInputBusy(record.inputEntries) || paths.length === 0) {
    changeRecord(controller, toolId, (current) => ({ ...current, totalInputBytes: undefined }));
    return;
  }
  let total: number | undefined;
  try {
    total = await controller.backend.statPaths(paths);
  } catch {
    total = undefined;
  }
  const key = paths.join("\n");
  changeRecord(controller, toolId, (current) => {
    return pathsOf(current).join("\n") === key ? { ...current, totalInputBytes: total } : current;
  });
}

function afterListChange(controller: PageController, toolId: string, role: InputListRole): Promise<void> {
  const { inputs } = wizardSlots(toolId);
  if (role === "visuals") {
    changeRecord(controller, toolId, (record) => inputs.syncVisualOrder?.(record) ?? record);
    return Promise.resolve();
  }
  if (inputs.syncOrder) {
    changeRecord(controller, toolId, (record) => inputs.syncOrder?.(record) ?? record);
  }
  return refreshByteTotal(controller, toolId);
}

// A folders-only tool: a folder becomes a ready entry, a file the "unsupported_file" alert.
function addFolderEntry(controller: PageController, toolId: string, role: InputListRole, path: string, kind: InputEntryKind): void {
  const list = lists[role];
  changeRecord(controller, toolId, (record) => {
    if (kind === "file") {
      return list.with(record, list.entries(record), { kind: "unsupported_file", paths: [path] });
    }
    return list.with(record, [...list.entries(record), createInputEntry(path, "folder", "ready")], undefined);
  });
}

async function scanFolderOnlyDrop(controller: PageController, toolId: string, role: InputListRole, path: string): Promise<void> {
  const list = lists[role];
  const entry = createInputEntry(path, "file");
  changeRecord(controller, toolId, (record) => list.with(record, [...list.entries(record), entry], undefined));
  controller.render();
  let isFolder: boolean | null;
  try {
    const answer = await controller.backend.scanToolInput({ toolId, path, fileOrdering: fileOrdering(controller.state), inputRole: null });
    isFolder = answer.isDirectory;
  } catch (failure) {
    changeRecord(controller, toolId, (record) => {
      const update = applyScanFailure(list.entries(record), entry.id, formatThrownError(failure, readPathFailureText), list.alert(record));
      return list.with(record, update.entries, update.alert);
    });
    return;
  }
  changeRecord(controller, toolId, (record) => {
    const entries = list.entries(record);
    if (!entries.some((item) => item.id === entry.id && item.status === "scanning")) {
      return record;
    }
    if (isFolder) {
      const ready: ToolInputEntry = { ...entry, kind: "folder", status: "ready" };
      return list.with(record, entries.map((item) => (item.id === entry.id ? ready : item)), undefined);
    }
    return list.with(record, entries.filter((item) => item.id !== entry.id), { kind: "unsupported_file", paths: [path] });
  });
}

// Scans one path into the list; the answer is the alert it left.
async function scanOne(
  controller: PageController,
  toolId: string,
  role: InputListRole,
  path: string,
  kind: InputEntryKind,
): Promise<ToolInputAlert | undefined> {
  const list = lists[role];
  const entry = createInputEntry(path, kind);
  // While an entry scans, the byte total is unknown.
  const clearsTotal = role === "input" && wizardSlots(toolId).inputs.showsByteTotal === true;
  changeRecord(controller, toolId, (record) => {
    const next = list.with(record, [...list.entries(record), entry], undefined);
    return clearsTotal ? { ...next, totalInputBytes: undefined } : next;
  });
  // The request goes out before the scanning row is drawn.
  const scanned = controller.backend.scanToolInput({
    toolId,
    path,
    fileOrdering: fileOrdering(controller.state),
    inputRole: role === "visuals" ? "visuals" : null,
  });
  controller.render();
  let alert: ToolInputAlert | undefined;
  try {
    const answer = await scanned;
    changeRecord(controller, toolId, (record) => {
      const takes = listFileTypes(getToolWizardConfig(toolId), role);
      const update = applyScanAnswer(list.entries(record), entry.id, answer, toolId, list.alert(record), takes);
      alert = update.applied ? update.alert : undefined;
      return list.with(record, update.entries, update.alert);
    });
  } catch (failure) {
    changeRecord(controller, toolId, (record) => {
      const update = applyScanFailure(list.entries(record), entry.id, formatThrownError(failure, readPathFailureText), list.alert(record));
      return list.with(record, update.entries, update.alert);
    });
  }
  // The row is drawn as soon as its scan answers; the byte total is asked for once it is on screen
  // (sending a big folder's paths costs the page time).
  controller.render();
  await controller.afterPaint();
  await afterListChange(controller, toolId, role);
  if (role === "input" && alert?.kind === "unsupported_file" && wizardSlots(toolId).inputs.announcesUnsupportedFile) {
    const message = unsupportedFileTitle(toolId);
    controller.update((state) => ({ ...state, helperMessage: message }));
  }
  return alert;
}

export interface PathToAdd {
  path: string;
  kind: InputEntryKind;
}

// One path after another, each finished before the next starts; a path already listed (same
// text) is skipped.
export async function addInputPaths(
  controller: PageController,
  toolId: string,
  role: InputListRole,
  paths: readonly PathToAdd[],
  options: { scanFolderOnlyDrops?: boolean } = {},
): Promise<void> {
  const config = getToolWizardConfig(toolId);
  const list = lists[role];
  // Each scan starts with the alert cleared; the files left out as unsupported are named together.
  const leftOut: string[] = [];
  for (const item of paths) {
    if (list.entries(wizardRecord(controller, toolId)).some((entry) => entry.path === item.path)) {
      continue;
    }
    if (config.foldersOnly && role === "input") {
      if (options.scanFolderOnlyDrops) {
        await scanFolderOnlyDrop(controller, toolId, role, item.path);
      } else {
        addFolderEntry(controller, toolId, role, item.path, item.kind);
      }
    } else {
      const alert = await scanOne(controller, toolId, role, item.path, item.kind);
      leftOut.push(...(alert?.kind === "unsupported_file" ? alert.paths : []));
    }
    controller.render();
  }
  const alert = list.alert(wizardRecord(controller, toolId));
  if (leftOut.length > 1 && (alert === undefined || alert.kind === "unsupported_file")) {
    changeRecord(controller, toolId, (record) => list.with(record, list.entries(record), { kind: "unsupported_file", paths: leftOut }));
    controller.render();
  }
}

function pickerFilters(toolId: string, role: InputListRole) {
  const visuals = wizardSlots(toolId).inputs.visualsFilter;
  if (visuals && role === "visuals") {
    return [{ name: visuals.name, extensions: [...visuals.extensions] }];
  }
  const extensions = getToolWizardConfig(toolId).fileExtensions;
  return extensions && extensions.length > 0 ? [{ name: "Supported files", extensions }] : [];
}

export const chooseFiles: ActionHandler = async (element, _event, controller) => {
  const toolId = toolIdOf(element);
  const role = listRole(element);
  if (getToolWizardConfig(toolId).foldersOnly) {
    return;
  }
  const chosen = await controller.backend.pickFiles({ multiple: true, filters: pickerFilters(toolId, role) });
  await addInputPaths(controller, toolId, role, chosen.map((path) => ({ path, kind: "file" as const })));
};

export const chooseFolder: ActionHandler = async (element, _event, controller) => {
  const toolId = toolIdOf(element);
  const chosen = await controller.backend.pickFolder();
  if (!chosen) {
    return;
  }
  await addInputPaths(controller, toolId, listRole(element), [{ path: chosen, kind: "folder" }]);
};

// Dropped paths go to the tool shown: the visuals list on that step, else the input list.
export function routeDrop(controller: PageController, paths: string[]): void {
  const toolId = findTool(controller.state.activeToolId).id;
  const config = getToolWizardConfig(toolId);
  if (toolId === "dashboard" || toolId === "settings" || config.showUrlInput || paths.length === 0) {
    return;
  }
  const record = wizardRecord(controller, toolId);
  const role: InputListRole = config.steps.includes("visuals") && record.activeStep === "visuals" ? "visuals" : "input";
  const items = paths.map((path) => ({ path, kind: "file" as const }));
  addInputPaths(controller, toolId, role, items, { scanFolderOnlyDrops: true }).catch((failure) => console.error(failure));
}

export const removeInputEntry: ActionHandler = async (element, _event, controller) => {
  const toolId = toolIdOf(element);
  const role = listRole(element);
  const list = lists[role];
  const id = element.dataset.entryId;
  changeRecord(controller, toolId, (record) => {
    const next = list.with(record, list.entries(record).filter((entry) => entry.id !== id), list.alert(record));
    return role === "visuals" ? (wizardSlots(toolId).inputs.visualRemoved?.(next) ?? next) : next;
  });
  controller.render();
  await afterListChange(controller, toolId, role);
  controller.render();
};

export const toggleInputFolder: ActionHandler = (element, _event, controller) => {
  const toolId = toolIdOf(element);
  const list = lists[listRole(element)];
  const id = element.dataset.entryId;
  changeRecord(controller, toolId, (record) =>
    list.with(
      record,
      list.entries(record).map((entry) => (entry.id === id && entry.kind === "folder" ? { ...entry, expanded: !entry.expanded } : entry)),
      list.alert(record),
    ),
  );
  controller.render();
};

export const toggleInputAddMore: ActionHandler = (element, _event, controller) => {
  const toolId = toolIdOf(element);
  changeRecord(controller, toolId, (record) =>
    listRole(element) === "visuals"
      ? { ...record, visualAddMoreExpanded: !record.visualAddMoreExpanded }
      : { ...record, inputAddMoreExpanded: !record.inputAddMoreExpanded },
  );
  controller.render();
};

export const syncUrlInput: ActionHandler = (element, _event, controller) => {
  const toolId = toolIdOf(element);
  const text = (element as HTMLTextAreaElement).value;
  changeRecord(controller, toolId, (record) => ({ ...record, urlText: text, urls: splitLinkText(text) }));
  controller.render();
};

export const chooseDestinationMode: ActionHandler = (element, _event, controller) => {
  const toolId = toolIdOf(element);
  const mode = element.dataset.mode;
  if (mode !== "in_place_suffix" && mode !== "output_directory" && mode !== "new_folder") {
    return;
  }
  readFields(controller, toolId);
  // The new mode's field starts from the saved value or the default save folder.
  changeRecord(controller, toolId, (record) =>
    prepareDestinationStepDefaults(toolId, { ...record, destination: { ...record.destination, mode } }, destinationContext(controller.state)),
  );
  controller.render();
};

export const syncDestinationField: ActionHandler = (element, _event, controller) => {
  const toolId = toolIdOf(element);
  const field = element.dataset.field as DestinationField | undefined;
  if (field !== "suffix" && field !== "newFolderName" && field !== "outputDirectory") {
    return;
  }
  const value = (element as HTMLInputElement).value;
  changeRecord(controller, toolId, (record) => ({ ...record, destination: { ...record.destination, [field]: value } }));
  controller.render();
};

export const chooseOutputDir: ActionHandler = async (element, _event, controller) => {
  const toolId = toolIdOf(element);
  readFields(controller, toolId);
  const chosen = await controller.backend.pickFolder();
  if (!chosen) {
    return;
  }
  changeRecord(controller, toolId, (record) => ({ ...record, destination: { ...record.destination, outputDirectory: chosen } }));
  controller.render();
};

export const wizardActions = (
  starts: WizardJobStarts,
): Record<string, { handler: ActionHandler; on?: "click" | "change" | "input" }> => ({
  "wizard-next": { handler: wizardNext(starts) },
  "wizard-back": { handler: wizardBack },
  "wizard-jump": { handler: wizardJump },
  "choose-preset": { handler: choosePreset },
  "choose-files": { handler: chooseFiles },
  "choose-folder": { handler: chooseFolder },
  "remove-input-entry": { handler: removeInputEntry },
  "toggle-input-folder": { handler: toggleInputFolder },
  "toggle-input-add-more": { handler: toggleInputAddMore },
  "sync-url-input": { handler: syncUrlInput, on: "input" },
  "choose-destination-mode": { handler: chooseDestinationMode },
  "sync-destination-field": { handler: syncDestinationField, on: "input" },
  "choose-output-dir": { handler: chooseOutputDir },
});
