// The link download tool's wizard row, its fields of the record and its destination gate.
import { DEFAULT_UNIQUE_SUBSTRING } from "../../domain/destination";
import { destinationStepLabel, stepLabels, type ToolWizardRow } from "../../domain/wizard-config";
import type { WizardSlots } from "../../domain/wizard-slots";
import type { MediaDownloadRecord, MediaDownloadState } from "./rules-record";

export const mediaDownloadFields = (): MediaDownloadRecord => ({
  safeFilenames: false,
  convertForCompatibility: false,
  mediaOutputDirectory: "",
  mediaUniqueSubstring: DEFAULT_UNIQUE_SUBSTRING,
  mediaDestinationOverlayOpen: false,
});

export const mediaDownloadInitialRecord = (): Partial<MediaDownloadState> => ({ preset: "best" });

// A folder is chosen, or the default save folder stands in.
export const mediaDownloadSetUp: WizardSlots<MediaDownloadState> = {
  destination: {
    check: (record) => ({
      ok: (record.mediaOutputDirectory.trim() || (record.mediaDefaultSaveFolder ?? "").trim()) !== "",
    }),
  },
};

export const mediaDownloadWizard: ToolWizardRow = {
  steps: ["input", "options", "destination"],
  showUrlInput: true,
  summaryPrimaryLabel: "Download",
  stepLabels: stepLabels(["Paste links", "Add links"], ["Details", "Choose options"], destinationStepLabel),
  stepHeadings: [
    { title: "Paste links", helper: "Add one link per line. You can include videos, songs, or playlists." },
    {
      title: "Quality and options",
      helper: "Choose how you want files saved. Titles and lengths are filled in while downloading.",
    },
  ],
};
