// The run of "Edit Videos": the sequence of edits as the job's option; a stopped run resumes
// with the files it left.
import type { WizardSlots } from "../../domain/wizard-slots";
import { done, mediaSuccessPage, page, resume, startOver } from "../../ui/wizard/results-step";
import { videoOperationsJson } from "./rules";
import type { VideoEditState } from "./rules-record";

const texts = {
  one: "Your edited video file is ready.",
  many: (n: number) => `${n} video files were edited successfully.`,
  verb: "edited",
  first: "Videos finished",
  third: "Videos selected",
  again: "Edit more videos",
};

export const videoEditRun: WizardSlots<VideoEditState> = {
  inputs: { announcesUnsupportedFile: true },
  options: { requestOptions: (record, _request, frame) => ({ ...frame, operations: videoOperationsJson(record) }) },
  running: {
    worksThroughFiles: true,
    heading: { title: "Editing your videos...", subtitle: "Please wait while we finish editing your files." },
    resumes: "files",
  },
  results: {
    stoppedPage: (result) =>
      page("stopped", "Process cancelled", "You stopped before all video edits finished. Any finished files were saved.", {
        actions: [...((result.pending_input_names ?? []).length > 0 ? [resume("Continue remaining files")] : []), startOver(texts.again), done],
      }),
    successPage: (result) => mediaSuccessPage(texts, result, { files: true, resumable: true }),
  },
};
