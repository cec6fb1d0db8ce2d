// The wizard around every tool's steps: the stepper, the step heading, the body of the active
// step, and the footer with Previous, the step count and the primary button.
import { type HelpersSetupState } from "../../domain/helpers-setup";
import { renderToolSetupWaitCard } from "../helpers-setup-card";
import { buildWizardView, type WizardView } from "../../domain/wizard";
import { type ToolWizardState } from "../../domain/wizard-state";
import type { ToolWizardConfig } from "../../domain/wizard-config";
import { wizardSlots } from "../../domain/wizard-slots";
import { renderIcon } from "../icons";
import { html, type Markup } from "../../markup";
import { renderInfoHint, tooltipAttributes } from "../widgets/tooltip";
import { renderDestinationStep } from "./destination-step";
import { renderInputStep } from "./input-step";
import { renderResultsStep } from "./results-step";
import { renderRunningStep, runningContextFromRecord } from "./running-step";

function renderStepper(view: WizardView): Markup {
  const items = view.stepper.map((entry) => {
    const marker =
      entry.status === "complete"
        ? html`<span class="app-step-marker">${renderIcon("check", 14)}</span>`
        : html`<span class="app-step-marker">${entry.index + 1}</span>`;
    const text = html`${marker}<span class="app-step-text"><span class="app-step-title">${entry.title}</span><span class="app-step-subtitle">${entry.subtitle}</span></span>`;
    const body =
      entry.status === "complete"
        ? html`<button type="button" class="app-step-button" data-action="wizard-jump" data-tool-id="${view.toolId}" data-step-id="${entry.id}" data-focus-key="jump:${view.toolId}:${entry.id}">${text}</button>`
        : html`<span class="app-step-button">${text}</span>`;
    const current = entry.status === "active" ? html` aria-current="step"` : "";
    return html`<li class="app-step" data-status="${entry.status}" data-connector="${String(entry.connectorHighlighted)}"${current}>${body}</li>`;
  });
  return html`<ol class="app-stepper" aria-label="Steps">${items}</ol>`;
}

function renderHeading(view: WizardView): Markup {
  if (!view.heading) {
    // A step without a heading of its own still has its place in the outline: the sections
    // below it are headed one level down. The running and result pages head themselves.
    const step = view.stepper[view.activeStepperIndex];
    return step && view.activeStep !== "running" && view.activeStep !== "results"
      ? html`<h2 class="is-sr-only app-step-outline" tabindex="-1">${step.title}</h2>`
      : html``;
  }
  const hint = view.heading.infoHint ? renderInfoHint(view.heading.infoHint, `More about ${view.heading.title}`) : "";
  const lines = view.heading.helper.map((line) => html`<p class="app-step-helper">${line}</p>`);
  return html`<header class="app-step-heading"><h2 class="title is-5" tabindex="-1">${view.heading.title}${hint}</h2>${lines}</header>`;
}

// The preset cards of a plain options step.
function renderPresetCards(config: ToolWizardConfig, record: ToolWizardState): Markup {
  const presets = config.presetOptions ?? [];
  const cards = presets.map((preset) => {
    const isChosen = preset.id === record.preset;
    return html`<button type="button" class="app-preset-card${isChosen ? " is-active" : ""}" role="radio" aria-checked="${String(isChosen)}" data-action="choose-preset" data-tool-id="${config.toolId}" data-preset-id="${preset.id}" data-focus-key="preset:${config.toolId}:${preset.id}"><span class="app-preset-title">${preset.label}</span><span class="app-preset-helper">${preset.helper}</span></button>`;
  });
  return html`<div class="app-preset-cards" role="radiogroup" aria-label="Presets">${cards}</div>`;
}

// The body a tool's slot draws for the step, if any.
function ownBody(toolId: string, record: ToolWizardState): Markup | undefined {
  const { inputs, options, destination } = wizardSlots(toolId);
  switch (record.activeStep) {
    case "input":
      return inputs.render?.(record);
    case "visuals":
    case "order":
    case "options":
      return options.render?.(record, record.activeStep);
    case "destination":
      return destination.render?.(record);
    default:
      return undefined;
  }
}

function renderBody(config: ToolWizardConfig, record: ToolWizardState): Markup {
  const own = ownBody(config.toolId, record);
  if (own) {
    return own;
  }
  switch (record.activeStep) {
    case "input":
      return renderInputStep(config, record);
    case "options":
      return config.presetOptions ? renderPresetCards(config, record) : html``;
    case "destination":
      return config.usesDestinationOverlay ? renderDestinationStep(config.toolId, record) : html``;
    case "running":
      return renderRunningStep(runningContextFromRecord(record));
    case "results":
      return renderResultsStep(config.toolId, record);
    default:
      return html``;
  }
}

function renderFooter(view: WizardView): Markup {
  const previous = view.isPreviousEnabled
    ? html`<button type="button" class="button" data-action="wizard-back" data-tool-id="${view.toolId}" data-focus-key="back:${view.toolId}">Previous Step</button>`
    : html`<button type="button" class="button" data-action="wizard-back" data-tool-id="${view.toolId}" data-focus-key="back:${view.toolId}" aria-disabled="true"${tooltipAttributes(view.previousHint)}>Previous Step</button>`;
  const count = html`<span class="app-step-count">Step ${view.activeStepperIndex + 1} of ${view.stepper.length}</span>`;
  const primaryState = view.isPrimaryEnabled ? "" : html` aria-disabled="true"${tooltipAttributes(view.blockedHint)}`;
  const primary = html`<button type="button" class="button is-primary" data-action="wizard-next" data-tool-id="${view.toolId}" data-focus-key="next:${view.toolId}"${primaryState}>${view.primaryLabel}</button>`;
  return html`<footer class="app-wizard-footer">${previous}${count}${primary}</footer>`;
}

// The footer alone, as the whole wizard would draw it.
export function renderToolWizardFooter(config: ToolWizardConfig, record: ToolWizardState, helpers: HelpersSetupState, otherJob?: string): Markup {
  const view = buildWizardView(config, record, helpers, otherJob);
  return view.showsFrame ? renderFooter(view) : html``;
}

export function renderToolWizard(config: ToolWizardConfig, record: ToolWizardState, helpers: HelpersSetupState, otherJob?: string): Markup {
  const view = buildWizardView(config, record, helpers, otherJob);
  const wait = view.activeStep === "destination" && view.showsHelpersWait ? renderToolSetupWaitCard(helpers) : "";
  const stepper = view.showsFrame ? renderStepper(view) : "";
  const footer = view.showsFrame ? renderFooter(view) : "";
  return html`<div class="app-wizard" data-wizard-tool-id="${config.toolId}" data-wizard-step="${record.activeStep}">${stepper}<div class="app-wizard-body" data-scroll-keep="wizard-body">${wait}${renderHeading(view)}${renderBody(config, record)}</div>${footer}</div>`;
}
