// What the two edit tools share: a sequence of edits built from a catalogue of kinds, with
// templates, favourites, search, moves, Remove and one expanded card.
import { forgetOverlayOpening, keepOverlayOpening, putBackOverlayOpening } from "./overlay-opening";
import type { EditTemplateRecord, ScreenRecord, ToolWizardState } from "./wizard-state";

export interface CatalogItem {
  kind: string;
  category: string;
  label: string;
  helper: string;
}

export interface EditTemplateEntry {
  id: string;
  name: string;
  subtitle: string;
  operations: ScreenRecord[];
}

// What an edit tool keeps of its sequence, and the names of those fields in its record.
export interface SequenceValues {
  operations: ScreenRecord[];
  custom: boolean;
  open: boolean;
  expanded: number | undefined;
  favorites: string[];
  search: string;
  templates: EditTemplateRecord[];
}

export type SequenceFields = Readonly<Record<keyof SequenceValues, string>>;

// One of the sequence's fields of an edit tool's record.
export function sequenceField<K extends keyof SequenceValues>(fields: SequenceFields, record: ToolWizardState, key: K): SequenceValues[K] {
  return (record as unknown as Readonly<Record<string, SequenceValues[K]>>)[fields[key]];
}

export interface EditToolRules {
  toolId: string;
  fields: SequenceFields;
  catalog: readonly CatalogItem[];
  categories: readonly string[];
  builtinTemplates: readonly EditTemplateEntry[];
  // A favourite kind shows under "Favorites" only, not also in its own category.
  favoritesOnlyThere: boolean;
  // Kinds that may stand in a sequence once.
  isOnceOnly(kind: string): boolean;
  defaultOperationForKind(kind: string): ScreenRecord;
  summary(operation: ScreenRecord): string;
}

export const FAVORITES_HEADING = "Favorites";

// Copies of the operations of the template with this id, else of the first.
export function templateOperations(templates: readonly EditTemplateRecord[], id: string): ScreenRecord[] {
  const chosen = templates.find((template) => template.id === id) ?? templates[0];
  return chosen ? chosen.operations.map((operation) => ({ ...operation })) : [];
}

export function templateRecords(templates: readonly EditTemplateEntry[]): EditTemplateRecord[] {
  return templates.map((template) => ({
    id: template.id,
    name: template.name,
    subtitle: template.subtitle,
    source: "built_in",
    operations: template.operations.map((operation) => ({ ...operation })),
  }));
}

export const sequenceOf = (rules: EditToolRules, record: ToolWizardState): ScreenRecord[] => sequenceField(rules.fields, record, "operations");

export function catalogLabel(rules: EditToolRules, kind: string): string {
  return rules.catalog.find((item) => item.kind === kind)?.label ?? kind;
}

export function isKindAddable(rules: EditToolRules, record: ToolWizardState, kind: string): boolean {
  return !(rules.isOnceOnly(kind) && sequenceOf(rules, record).some((operation) => operation.kind === kind));
}

export interface CatalogSection {
  heading: string;
  items: CatalogItem[];
}

// The sections shown for the search text; a section left empty is hidden.
export function catalogSections(rules: EditToolRules, favorites: readonly string[], search: string): CatalogSection[] {
  const needle = search.trim().toLowerCase();
  const matches = (item: CatalogItem) =>
    needle === "" || item.label.toLowerCase().includes(needle) || item.helper.toLowerCase().includes(needle);
  const favoriteItems = favorites
    .map((kind) => rules.catalog.find((item) => item.kind === kind))
    .filter((item): item is CatalogItem => item !== undefined);
  const sections: CatalogSection[] = [{ heading: FAVORITES_HEADING, items: favoriteItems.filter(matches) }];
  for (const category of rules.categories) {
    const items = rules.catalog.filter(
      (item) => item.category === category && matches(item) && !(rules.favoritesOnlyThere && favorites.includes(item.kind)),
    );
    sections.push({ heading: category, items });
  }
  return sections.filter((section) => section.items.length > 0);
}

export function isTemplateMarked(rules: EditToolRules, record: ToolWizardState, id: string): boolean {
  return record.preset === id && !sequenceField(rules.fields, record, "custom");
}

// A template from a card or the select; the empty entry does nothing.
export function chooseEditTemplate(rules: EditToolRules, record: ToolWizardState, id: string): ToolWizardState {
  if (id === "") {
    return record;
  }
  const template = sequenceField(rules.fields, record, "templates").find((item) => item.id === id);
  const operations = template ? template.operations.map((operation) => ({ ...operation })) : [];
  return { ...record, preset: id, [rules.fields.operations]: operations, [rules.fields.custom]: false };
}

export function openSequenceOverlay(rules: EditToolRules, record: ToolWizardState): ToolWizardState {
  return { ...keepOverlayOpening(record, [rules.fields.operations]), [rules.fields.open]: true };
}

export function addEdit(rules: EditToolRules, record: ToolWizardState, kind: string): ToolWizardState {
  if (!rules.catalog.some((item) => item.kind === kind) || !isKindAddable(rules, record, kind)) {
    return record;
  }
  return { ...record, [rules.fields.operations]: [...sequenceOf(rules, record), rules.defaultOperationForKind(kind)] };
}

// Swaps with the neighbour; the expanded card stays expanded where it goes.
export function moveEdit(rules: EditToolRules, record: ToolWizardState, index: number, delta: -1 | 1): ToolWizardState {
  const operations = [...sequenceOf(rules, record)];
  const target = index + delta;
  if (index < 0 || index >= operations.length || target < 0 || target >= operations.length) {
    return record;
  }
  [operations[index], operations[target]] = [operations[target], operations[index]];
  const expanded = sequenceField(rules.fields, record, "expanded");
  const follows = expanded === index ? target : expanded === target ? index : expanded;
  return { ...record, [rules.fields.operations]: operations, [rules.fields.expanded]: follows };
}

export function removeEdit(rules: EditToolRules, record: ToolWizardState, index: number): ToolWizardState {
  const operations = sequenceOf(rules, record);
  if (index < 0 || index >= operations.length) {
    return record;
  }
  const expanded = sequenceField(rules.fields, record, "expanded");
  const next = expanded === undefined || expanded === index ? undefined : expanded > index ? expanded - 1 : expanded;
  return {
    ...record,
    [rules.fields.operations]: operations.filter((_, position) => position !== index),
    [rules.fields.expanded]: next,
  };
}

export function toggleEditSettings(rules: EditToolRules, record: ToolWizardState, index: number): ToolWizardState {
  return { ...record, [rules.fields.expanded]: sequenceField(rules.fields, record, "expanded") === index ? undefined : index };
}

export function toggleFavoriteKind(rules: EditToolRules, record: ToolWizardState, kind: string): ToolWizardState {
  const favorites = sequenceField(rules.fields, record, "favorites");
  const next = favorites.includes(kind) ? favorites.filter((item) => item !== kind) : [...favorites, kind];
  return { ...record, [rules.fields.favorites]: next };
}

export function setCatalogSearch(rules: EditToolRules, record: ToolWizardState, text: string): ToolWizardState {
  return { ...record, [rules.fields.search]: text };
}

// Changes one field set of one edit.
export function updateEdit(rules: EditToolRules, record: ToolWizardState, index: number, fields: ScreenRecord): ToolWizardState {
  const operations = sequenceOf(rules, record);
  if (index < 0 || index >= operations.length) {
    return record;
  }
  return {
    ...record,
    [rules.fields.operations]: operations.map((operation, position) => (position === index ? { ...operation, ...fields } : operation)),
  };
}

export function finishSequenceOverlay(rules: EditToolRules, record: ToolWizardState): ToolWizardState {
  return {
    ...forgetOverlayOpening(record),
    [rules.fields.custom]: sequenceOf(rules, record).length > 0,
    [rules.fields.open]: false,
    [rules.fields.expanded]: undefined,
  };
}

// The sequence goes back to what the overlay showed when it opened.
export function cancelSequenceOverlay(rules: EditToolRules, record: ToolWizardState): ToolWizardState {
  return { ...putBackOverlayOpening(record), [rules.fields.open]: false, [rules.fields.expanded]: undefined };
}

export function editCountLine(count: number): string {
  return count === 1 ? "1 edit selected" : `${count} edits selected`;
}

export const showsCustomSequence = (rules: EditToolRules, record: ToolWizardState) =>
  sequenceField(rules.fields, record, "custom") && sequenceOf(rules, record).length > 0;

export function sequenceLabels(rules: EditToolRules, record: ToolWizardState): string {
  return sequenceOf(rules, record)
    .map((operation) => catalogLabel(rules, String(operation.kind)))
    .join(", ");
}
