// The duplicate finder's wizard row, its fields of the record and the gates of its scan.
import { dropZoneHint, stepLabels, type ToolWizardRow } from "../../domain/wizard-config";
import type { WizardSlots } from "../../domain/wizard-slots";
import type { DuplicateFinderRecord, DuplicateFinderState } from "./rules-record";

export const duplicateFinderFields = (): DuplicateFinderRecord => ({
  duplicateJobPhase: "scan",
  duplicateFileScope: "all",
  duplicateCustomExtensions: "",
  duplicateMinSizeMb: 0,
  duplicateGroupsExpanded: false,
  duplicateAction: "delete",
  duplicateMoveFolder: "",
  duplicateConfirmOpen: false,
  duplicateConfirmAccepted: false,
});

// The summary step goes on once a scan found duplicates; going back from it forgets the scan.
export const duplicateFinderSetUp: WizardSlots<DuplicateFinderState> = {
  options: {
    check: (record) => {
      const groups = record.duplicateScanResult?.groups?.length ?? 0;
      if (!record.duplicateScanResult) {
        return { ok: false, hint: "Scan results are not ready yet." };
      }
      return groups === 0
        ? { ok: false, hint: "No duplicates were found. Choose different folders to scan again." }
        : { ok: true, hint: "Review the scan summary before continuing." };
    },
    leaveBackwards: (step, next) =>
      step === "options" ? { ...next, duplicateScanResult: undefined, duplicateConfirmOpen: false, duplicateConfirmAccepted: false } : next,
  },
};

export const duplicateFinderWizard: ToolWizardRow = {
  steps: ["input", "options", "destination"],
  foldersOnly: true,
  summaryPrimaryLabel: "Find duplicates",
  fieldHints: dropZoneHint("Drag folders here to get started"),
  stepLabels: stepLabels(["Select folders", "Choose locations"], ["Results", "Scan summary"], ["Clean up", "Filter & action"]),
  stepHeadings: [
    { title: "Select folders", helper: "Choose one or more folders to scan for duplicate files." },
    { title: "Scan complete", helper: "Review what was found before deciding what to clean up." },
    {
      title: "Choose what to remove",
      helper: "Filter duplicates and pick an action. Expand the list below to inspect individual files.",
    },
  ],
  destinationHint: "Choose what to do with duplicate files.",
};
