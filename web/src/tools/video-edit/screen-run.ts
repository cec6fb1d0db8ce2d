// The run of "Edit Videos": the sequence of edits as the job's option; a stopped run resumes
// with the files it left.
import type { WizardHooks } from "../../domain/wizard-hooks";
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

export const videoEditRun: WizardHooks<VideoEditState> = {
  requestOptions: (record, _request, frame) => ({ ...frame, operations: videoOperationsJson(record) }),
  worksThroughFiles: true,
  announcesUnsupportedFile: true,
  runningHeading: { title: "Editing your videos...", subtitle: "Please wait while we finish editing your files." },
  resumes: "files",
  stoppedPage: (result) =>
    page("stopped", "Process cancelled", "You stopped before all video edits finished. Any finished files were saved.", {
      actions: [...((result.pending_input_names ?? []).length > 0 ? [resume("Continue remaining files")] : []), startOver(texts.again), done],
    }),
  successPage: (result) => mediaSuccessPage(texts, result, { files: true, resumable: true }),
};
