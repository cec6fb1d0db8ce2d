// The tool's own fields of its records.
import type { ScreenRecord, ToolState } from "../../domain/wizard-state";

export type PdfPasswordMode = "protect" | "unlock";

export interface PdfPasswordRecord {
  password: string;
  passwordConfirm: string;
  passwordShowPassword: boolean;
  passwordMode: PdfPasswordMode;
  passwordDestination: ScreenRecord;
  passwordDestinationOverlayOpen: boolean;
  passwordDefaultSaveFolder?: string;
}

export type PdfPasswordState = ToolState<PdfPasswordRecord>;
