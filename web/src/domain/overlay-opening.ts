// An overlay that edits a list keeps what it showed when it opened, so Cancel (and Escape) put
// that back; Done keeps the changes.
import type { ToolWizardState } from "./wizard-state";

// The record with the named fields as they are now kept for Cancel.
export function keepOverlayOpening<R extends ToolWizardState>(record: R, fields: readonly string[]): R {
  const values = record as unknown as Readonly<Record<string, unknown>>;
  return { ...record, overlayOpening: Object.fromEntries(fields.map((field) => [field, values[field]])) };
}

// The kept fields put back; without any kept, the record as it is.
export function putBackOverlayOpening<R extends ToolWizardState>(record: R): R {
  return { ...record, ...(record.overlayOpening ?? {}), overlayOpening: undefined };
}

export function forgetOverlayOpening<R extends ToolWizardState>(record: R): R {
  return record.overlayOpening === undefined ? record : { ...record, overlayOpening: undefined };
}
