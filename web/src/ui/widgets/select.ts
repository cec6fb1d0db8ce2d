// The select control and the labelled field around a control.
import { html, type Markup } from "../../markup";

export interface SelectOption {
  value: string;
  label: string;
  selected?: boolean;
}

export interface BulmaSelectOptions {
  id: string;
  options: SelectOption[];
  action?: string;
  toolId?: string;
  fullWidth?: boolean;
  disabled?: boolean;
}

// Values and captions are raw texts; they are escaped here.
export function renderBulmaSelect(options: BulmaSelectOptions): Markup {
  const wrapperClass = options.fullWidth === false ? "select" : "select is-fullwidth";
  const items = options.options.map(
    (option) =>
      html`<option value="${option.value}"${option.selected ? html` selected` : ""}>${option.label}</option>`,
  );
  const action = options.action ? html` data-action="${options.action}"` : "";
  const toolId = options.toolId ? html` data-tool-id="${options.toolId}"` : "";
  const disabled = options.disabled ? html` disabled` : "";
  return html`<div class="${wrapperClass}"><select id="${options.id}"${action}${toolId}${disabled}>${items}</select></div>`;
}

export function renderBulmaField(label: string, controlId: string, control: Markup): Markup {
  return html`<div class="field"><label class="label" for="${controlId}">${label}</label><div class="control">${control}</div></div>`;
}
