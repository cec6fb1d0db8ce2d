// Escaping and the one markup template: state holds raw texts, each escaped once where it
// enters markup; markup from another render function passes through as `Markup`.

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

type Plain = string | number | boolean | null | undefined | Plain[] | { [key: string]: Plain };

// A copy in which every text is escaped; numbers, booleans and null stay.
export function escapeHtmlDeep<T>(value: T): T {
  const walk = (item: unknown): unknown => {
    if (typeof item === "string") {
      return escapeHtml(item);
    }
    if (Array.isArray(item)) {
      return item.map(walk);
    }
    if (item !== null && typeof item === "object") {
      const copy: Record<string, unknown> = {};
      for (const [key, inner] of Object.entries(item)) {
        copy[key] = walk(inner);
      }
      return copy;
    }
    return item;
  };
  return walk(value as Plain) as T;
}

// Trusted markup text.
export class Markup {
  constructor(readonly text: string) {}
  toString(): string {
    return this.text;
  }
}

export function raw(text: string): Markup {
  return new Markup(text);
}

export const emptyMarkup = raw("");

function interpolate(value: unknown): string {
  if (value instanceof Markup) {
    return value.text;
  }
  if (Array.isArray(value)) {
    return value.map(interpolate).join("");
  }
  if (value === null || value === undefined || value === false) {
    return "";
  }
  return escapeHtml(String(value));
}

// html`<td>${name}</td>`: every value is escaped unless it is Markup (or a list of Markup).
export function html(strings: TemplateStringsArray, ...values: unknown[]): Markup {
  let out = strings[0];
  for (let i = 0; i < values.length; i += 1) {
    out += interpolate(values[i]) + strings[i + 1];
  }
  return new Markup(out);
}
