// The run of "Edit Audio": the sequence of edits as the job's option, its heading and pages.
import type { WizardSlots } from "../../domain/wizard-slots";
import { mediaSuccessPage, plainStopPage } from "../../ui/wizard/results-step";
import { audioOperationsJson } from "./rules";
import type { AudioEditState } from "./rules-record";

const texts = {
  one: "Your edited audio file is ready.",
  many: (n: number) => `${n} audio files were edited successfully.`,
  verb: "edited",
  first: "Audio finished",
  third: "Audio selected",
  again: "Edit more audio",
};

export const audioEditRun: WizardSlots<AudioEditState> = {
  options: { requestOptions: (record, _request, frame) => ({ ...frame, operations: audioOperationsJson(record) }) },
  running: {
    worksThroughFiles: true,
    heading: { title: "Editing your audio...", subtitle: "Please wait while we finish editing your files." },
  },
  results: {
    stoppedPage: () => plainStopPage("Process cancelled", "You stopped before all audio edits finished. Any finished files were saved.", texts.again),
    successPage: (result) => mediaSuccessPage(texts, result),
  },
};
