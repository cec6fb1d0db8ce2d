// The run of "Convert Videos": the format, size and frame rate as the job's options, its
// heading and pages.
import type { WizardSlots } from "../../domain/wizard-slots";
import { mediaSuccessPage, plainStopPage } from "../../ui/wizard/results-step";
import { videoScaleOption } from "./rules";
import type { VideoConvertState } from "./rules-record";

const texts = {
  one: "Your video file was converted successfully.",
  many: (n: number) => `${n} video files were converted successfully.`,
  verb: "converted",
  first: "Videos finished",
  third: "Videos selected",
  again: "Convert more videos",
};

export const videoConvertRun: WizardSlots<VideoConvertState> = {
  inputs: { announcesUnsupportedFile: true },
  options: {
    requestOptions: (record, _request, frame) => ({
      ...frame,
      output_format: record.videoConvertOutputFormat,
      scale: videoScaleOption(record.videoConvertResolution),
      fps: record.videoConvertFps === "original" ? "" : record.videoConvertFps,
    }),
  },
  running: {
    worksThroughFiles: true,
    heading: { title: "Converting your videos...", subtitle: "Please wait while we finish converting your files." },
  },
  results: {
    stoppedPage: () => plainStopPage("Process cancelled", "You stopped before all videos were converted. Any finished files were saved.", texts.again),
    successPage: (result) => mediaSuccessPage(texts, result),
  },
};
