// Pieces the media screens share: goal cards with their check mark, tiles, cards with a title
// and a helper line, option sections, the "OR" divider and the custom-choice card.
import { renderIcon } from "../icons";
import { html, type Markup } from "../../markup";

export interface ChoiceButton {
  label: string;
  helper?: string;
  value: string;
  isMarked: boolean;
  isDisabled?: boolean;
}

export interface ChoiceGroup {
  toolId: string;
  action: string;
  // Caption of the group for assistive technology.
  label: string;
  // Extra data attributes, e.g. the edit's index.
  data?: Record<string, string | number>;
  // "tile" is a button with one label, "card" one with a title and a helper line.
  look: "tile" | "card";
}

function dataAttributes(data: Record<string, string | number> | undefined): Markup {
  return html`${Object.entries(data ?? {}).map(([name, value]) => html` data-${name}="${String(value)}"`)}`;
}

// A group of buttons of which the marked ones are pressed.
export function renderChoices(group: ChoiceGroup, choices: readonly ChoiceButton[]): Markup {
  const buttons = choices.map((choice) => {
    const disabled = choice.isDisabled ? html` disabled` : "";
    const body =
      group.look === "card"
        ? html`<span class="app-choice-title">${choice.label}</span>${choice.helper ? html`<span class="app-choice-helper">${choice.helper}</span>` : ""}`
        : html`${choice.label}`;
    return html`<button type="button" class="app-choice is-${group.look}${choice.isMarked ? " is-active" : ""}" aria-pressed="${String(choice.isMarked)}" data-action="${group.action}" data-tool-id="${group.toolId}" data-value="${choice.value}"${dataAttributes(group.data)} data-focus-key="${group.action}:${group.toolId}:${String(group.data?.index ?? "")}:${choice.value}"${disabled}>${body}</button>`;
  });
  return html`<div class="app-choices is-${group.look}s" role="group" aria-label="${group.label}">${buttons}</div>`;
}

// `isRemovalReport`: the heading of a list whose rows can be removed, focused after a removal.
export function renderOptionSection(title: string, helper: string | undefined, body: Markup, trailing: Markup | string = "", isRemovalReport = false): Markup {
  const helperLine = helper ? html`<p class="app-option-helper">${helper}</p>` : "";
  const mark = isRemovalReport ? html` data-removal-report tabindex="-1"` : "";
  return html`<section class="app-option-section"><div class="app-option-heading"><h3 class="title is-6"${mark}>${title}</h3>${trailing}</div>${helperLine}${body}</section>`;
}

export interface GoalCard {
  title: string;
  helper: string;
  isMarked: boolean;
}

export function renderGoalCards(toolId: string, action: string, cards: readonly GoalCard[]): Markup {
  const items = cards.map((card, index) => {
    const mark = card.isMarked ? html`<span class="app-goal-check" aria-hidden="true">${renderIcon("check", 16)}</span>` : "";
    return html`<button type="button" class="app-preset-card app-goal-card${card.isMarked ? " is-active" : ""}" aria-pressed="${String(card.isMarked)}" data-action="${action}" data-tool-id="${toolId}" data-index="${index}" data-focus-key="${action}:${toolId}:${index}">${mark}<span class="app-preset-title">${card.title}</span><span class="app-preset-helper">${card.helper}</span></button>`;
  });
  return html`<div class="app-preset-cards app-goal-cards">${items}</div>`;
}

export function renderOrDivider(): Markup {
  return html`<div class="app-or-divider" role="separator"><span>OR</span></div>`;
}

export function renderOpenButton(toolId: string, action: string, label: string): Markup {
  return html`<button type="button" class="button" data-action="${action}" data-tool-id="${toolId}" data-focus-key="${action}:${toolId}">${label}</button>`;
}

// The card of a custom choice in use, with what it holds and the button that edits it.
export function renderCustomCard(title: string, lines: readonly (string | Markup)[], button: Markup): Markup {
  const body = lines.map((line) => html`<p>${line}</p>`);
  return html`<section class="box app-card app-custom-card"><h3 class="title is-6 app-card-heading">${renderIcon("sliders-horizontal", 18)}<span>${title}</span></h3>${body}${button}</section>`;
}
