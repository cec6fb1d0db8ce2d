// "Lock Or Unlock PDFs": the two modes, the password checks, and the tool's own destination
// (the originals updated, or copies in one folder) with its remembered text.
import { parsePreferenceParts, serializePreferenceParts, uniqueNameLine, type JobDestination, type SummaryItem } from "../../domain/destination";
import type { PdfPasswordMode } from "./rules-record";
export type { PdfPasswordMode } from "./rules-record";

export type PasswordDestinationMode = "in_place" | "output_directory";

export interface PasswordDestinationSettings {
  mode: PasswordDestinationMode;
  outputDirectory: string;
  uniqueSubstring: string;
}

export const PDF_PASSWORD_MODE_OPTIONS: ReadonlyArray<{ id: PdfPasswordMode; label: string; helper: string; icon: string }> = [
  { id: "protect", label: "Lock with a password", helper: "Require a password to open.", icon: "lock" },
  { id: "unlock", label: "Remove the password", helper: "Open files without a password.", icon: "lock-open" },
];

export const passwordMarker = (mode: PdfPasswordMode) => (mode === "unlock" ? "unlocked" : "locked");

export function defaultPasswordDestination(mode: PdfPasswordMode = "protect"): PasswordDestinationSettings {
  return { mode: "in_place", outputDirectory: "", uniqueSubstring: passwordMarker(mode) };
}

// The settings as the record keeps them; missing or mistyped fields take their defaults.
export function passwordDestinationOf(value: Record<string, unknown> | undefined, mode: PdfPasswordMode): PasswordDestinationSettings {
  const fallback = defaultPasswordDestination(mode);
  const text = (key: string, otherwise: string) => (typeof value?.[key] === "string" ? (value[key] as string) : otherwise);
  return {
    mode: value?.mode === "output_directory" ? "output_directory" : "in_place",
    outputDirectory: text("outputDirectory", fallback.outputDirectory),
    uniqueSubstring: text("uniqueSubstring", fallback.uniqueSubstring),
  };
}

export interface PasswordFields {
  passwordMode: PdfPasswordMode;
  password: string;
  passwordConfirm: string;
}

// The first failing check; empty when the step may go on. Blankness is judged after trimming,
// but the two texts must match exactly as typed: the typed password is the one sent.
export function passwordOptionsMessage(fields: PasswordFields): string {
  if (fields.password.trim() === "") {
    return fields.passwordMode === "unlock" ? "Enter the current password to continue." : "Enter a password to continue.";
  }
  if (fields.passwordMode === "unlock") {
    return "";
  }
  if (fields.passwordConfirm.trim() === "") {
    return "Enter the password again to confirm.";
  }
  return fields.password === fields.passwordConfirm ? "" : "The passwords do not match yet.";
}

export function passwordHelperLine(fields: PasswordFields): string {
  if (fields.passwordMode === "unlock") {
    return "Enter the current password so the app can remove it from the selected PDF files.";
  }
  if (fields.passwordConfirm.trim() === "") {
    return "Re-enter the password to confirm it.";
  }
  return fields.password.trim() !== "" && fields.password === fields.passwordConfirm
    ? "The passwords match."
    : "The passwords do not match yet.";
}

export function parsePasswordDestination(text: string | null | undefined): PasswordDestinationSettings {
  const settings = defaultPasswordDestination();
  for (const [key, value] of parsePreferenceParts(text)) {
    if (key === "mode") {
      settings.mode = value === "output_directory" ? "output_directory" : "in_place";
    } else if (key === "folder") {
      settings.outputDirectory = value;
    } else if (key === "unique" && value !== "") {
      settings.uniqueSubstring = value;
    }
  }
  return settings;
}

export function serializePasswordDestination(settings: PasswordDestinationSettings): string {
  return serializePreferenceParts([
    ["mode", settings.mode],
    ["folder", settings.outputDirectory.trim()],
    ["unique", settings.uniqueSubstring.trim() || "locked"],
  ]);
}

// Mode, folder and marker as the destination step starts from them.
export function resolvePasswordDestination(
  current: PasswordDestinationSettings,
  remembered: PasswordDestinationSettings,
  defaultSaveFolder: string | undefined,
  passwordMode: PdfPasswordMode,
): PasswordDestinationSettings {
  return {
    mode: current.mode,
    outputDirectory: current.outputDirectory.trim() || remembered.outputDirectory.trim() || (defaultSaveFolder ?? "").trim(),
    uniqueSubstring: current.uniqueSubstring.trim() || remembered.uniqueSubstring.trim() || passwordMarker(passwordMode),
  };
}

export function passwordDestinationBullets(
  settings: PasswordDestinationSettings,
  passwordMode: PdfPasswordMode,
  defaultSaveFolder: string | undefined,
): SummaryItem[] {
  if (settings.mode === "in_place") {
    return [
      {
        text: passwordMode === "unlock" ? "Remove the password from the original files." : "Add a password to the original files.",
        tone: "ok",
      },
    ];
  }
  const folder = settings.outputDirectory.trim() || (defaultSaveFolder ?? "").trim();
  const marker = settings.uniqueSubstring.trim() || passwordMarker(passwordMode);
  return [
    folder === "" ? { text: "No folder selected yet", tone: "issue" } : { text: `Save everything into ${folder}.`, tone: "ok" },
    { text: uniqueNameLine(marker), tone: "ok" },
  ];
}

export function passwordDestinationMessage(settings: PasswordDestinationSettings): string {
  return settings.mode === "output_directory" && settings.outputDirectory.trim() === "" ? "Choose where files should be saved." : "";
}

// The originals updated in place, or copies in one folder; names made unique with the marker.
export function passwordJobDestination(settings: PasswordDestinationSettings, passwordMode: PdfPasswordMode): JobDestination {
  return {
    mode: settings.mode,
    conflict: "add_timestamp",
    marker: settings.uniqueSubstring.trim() || passwordMarker(passwordMode),
    folder: settings.outputDirectory,
  };
}
