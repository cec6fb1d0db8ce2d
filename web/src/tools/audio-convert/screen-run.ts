// The run of "Convert Audio": its running heading and results pages.
import type { WizardSlots } from "../../domain/wizard-slots";
import { mediaSuccessPage, plainStopPage } from "../../ui/wizard/results-step";
import type { AudioConvertState } from "./rules-record";

const texts = {
  one: "Your audio file was converted successfully.",
  many: (n: number) => `${n} audio files were converted successfully.`,
  verb: "converted",
  first: "Audio finished",
  third: "Audio selected",
  again: "Convert more audio",
};

export const audioConvertRun: WizardSlots<AudioConvertState> = {
  running: {
    worksThroughFiles: true,
    heading: { title: "Converting your audio...", subtitle: "Please wait while we finish converting your files." },
  },
  results: {
    stoppedPage: () => plainStopPage("Process cancelled", "You stopped before all audio files were converted. Any finished files were saved.", texts.again),
    successPage: (result) => mediaSuccessPage(texts, result),
  },
};
