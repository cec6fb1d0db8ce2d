// The open sequence overlay of an edit tool brought up to date in place after a change to its
// record: only the cards whose markup changed are drawn again, with the count, the catalogue
// tiles' state, and the custom card and wizard footer behind the overlay. A card is morphed, so
// the field a click is moving the focus into stays on the page. The record stays the
// source: every piece is drawn by the same functions as a full render. False, with nothing
// touched, where the page does not fit the record before the change or the change reaches
// further (favourites, search, opening or closing, another step).
import type { HelpersSetupState } from "../../domain/helpers-setup";
import { catalogSections, editCountLine, isKindAddable, sequenceOf, sequenceField } from "../../domain/edit-sequence";
import type { ToolWizardState } from "../../domain/wizard-state";
import { getToolWizardConfig } from "../../domain/wizard-config";
import { morphElement } from "../widgets/root-morph";
import { renderToolWizard, renderToolWizardFooter } from "../wizard/wizard-frame";
import { renderCustomArea, renderSequenceCard, renderSequenceList, type SequenceView } from "./edit-sequence";

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((item, index) => item === b[index]);

function cardTexts(view: SequenceView, record: ToolWizardState): string[] {
  const operations = sequenceOf(view.rules, record);
  return operations.map((operation, index) => renderSequenceCard(view, record, operation, index, operations.length).text);
}

// The page behind the overlay: equal for both records once the custom area and the footer are
// swapped, or the change reaches further. Answers the regions to replace.
function regionsBehind(view: SequenceView, before: ToolWizardState, after: ToolWizardState, helpers: HelpersSetupState): Array<{ selector: string; text: string }> | null {
  const { fields } = view.rules;
  const config = getToolWizardConfig(view.rules.toolId);
  const behind = (record: ToolWizardState) => renderToolWizard(config, { ...record, [fields.open]: false }, helpers).text;
  let expected = behind(before);
  const drawn = behind(after);
  const regions: Array<{ selector: string; text: string }> = [];
  if (expected === drawn) {
    return regions;
  }
  const pieces = [
    { selector: ".app-custom-area", draw: (record: ToolWizardState) => renderCustomArea(view, record).text },
    { selector: ".app-wizard-footer", draw: (record: ToolWizardState) => renderToolWizardFooter(config, record, helpers).text },
  ];
  for (const piece of pieces) {
    const old = piece.draw(before);
    const text = piece.draw(after);
    if (old !== text && old !== "" && expected.includes(old)) {
      expected = expected.replace(old, () => text);
      regions.push({ selector: piece.selector, text });
    }
  }
  return expected === drawn ? regions : null;
}

export function patchSequenceOverlay(
  root: ParentNode,
  view: SequenceView,
  before: ToolWizardState,
  after: ToolWizardState,
  helpers: HelpersSetupState,
  // The card whose control made the change: drawn again even when its markup is the same, so
  // a typed value the record did not take is put back as a full render would.
  touched?: number,
): boolean {
  const { rules } = view;
  const { fields, toolId } = rules;
  if (
    !sequenceField(fields, before, "open") ||
    !sequenceField(fields, after, "open") ||
    sequenceField(fields, before, "search") !== sequenceField(fields, after, "search") ||
    !sameList(sequenceField(fields, before, "favorites"), sequenceField(fields, after, "favorites"))
  ) {
    return false;
  }
  const wizard = root.querySelector<HTMLElement>(`[data-wizard-tool-id="${toolId}"]`);
  const overlay = root.querySelector<HTMLElement>(`[role="dialog"][aria-labelledby="${toolId}-overlay-title"]`);
  const list = overlay?.querySelector<HTMLElement>(".app-sequence > .app-edit-cards, .app-sequence > .app-empty-line");
  const count = overlay?.querySelector<HTMLElement>(".app-edit-count");
  if (!wizard || !overlay || !list || !count || wizard.dataset.wizardStep !== before.activeStep) {
    return false;
  }
  const oldCards = cardTexts(view, before);
  const newCards = cardTexts(view, after);
  const cards = Array.from(list.querySelectorAll<HTMLElement>(":scope > .app-edit-card"));
  const kinds = sequenceOf(rules, before).map((operation) => String(operation.kind));
  if (!sameList(cards.map((card) => card.dataset.editKind ?? ""), kinds) || (kinds.length === 0) !== list.matches(".app-empty-line")) {
    return false;
  }
  const items = catalogSections(rules, sequenceField(fields, after, "favorites"), sequenceField(fields, after, "search")).flatMap((section) => section.items);
  const tiles = Array.from(overlay.querySelectorAll<HTMLButtonElement>(".app-catalog-tile"));
  if (!sameList(tiles.map((tile) => tile.dataset.value ?? ""), items.map((item) => item.kind))) {
    return false;
  }
  const behind = regionsBehind(view, before, after, helpers);
  const targets = behind?.map((region) => ({ element: wizard.querySelector(region.selector), text: region.text }));
  if (!targets || targets.some((target) => !target.element)) {
    return false;
  }

  for (const target of targets) {
    target.element!.outerHTML = target.text;
  }
  const line = editCountLine(newCards.length);
  if (count.textContent !== line) {
    count.textContent = line;
  }
  tiles.forEach((tile, index) => {
    const disabled = !isKindAddable(rules, after, items[index].kind);
    if (tile.disabled !== disabled) {
      tile.disabled = disabled;
    }
  });
  if (oldCards.length === 0 || newCards.length === 0) {
    if (oldCards.length !== newCards.length) {
      list.outerHTML = renderSequenceList(view, after).text;
    }
    return true;
  }
  cards.slice(0, newCards.length).forEach((card, index) => {
    if (oldCards[index] !== newCards[index] || index === touched) {
      morphElement(card, newCards[index]);
    }
  });
  cards.slice(newCards.length).forEach((card) => card.remove());
  if (newCards.length > oldCards.length) {
    list.insertAdjacentHTML("beforeend", newCards.slice(oldCards.length).join(""));
  }
  return true;
}
