// The run of "Video From Audio": the pictures or clips beside the audio, the job's options,
// its heading and pages.
import type { WizardHooks } from "../../domain/wizard-hooks";
import { mediaSuccessPage, plainStopPage } from "../../ui/wizard/results-step";
import { videoFromAudioJobOptions, videoFromAudioVisualInputs } from "./rules";
import type { VideoFromAudioState } from "./rules-record";

const texts = {
  one: "Your new video file has been saved successfully.",
  many: () => "Your new video files have been saved successfully.",
  verb: "processed",
  first: "Videos finished",
  third: "Audio selected",
  again: "Create more videos",
};

export const videoFromAudioRun: WizardHooks<VideoFromAudioState> = {
  requestOptions: (record, request) => {
    request.visual_inputs = videoFromAudioVisualInputs(record);
    return videoFromAudioJobOptions(record);
  },
  visualsFilter: { name: "Images and videos", extensions: ["png", "jpg", "jpeg", "webp", "mp4", "mov", "mkv", "webm", "avi"] },
  worksThroughFiles: true,
  announcesUnsupportedFile: true,
  runningHeading: { title: "Creating videos from audio...", subtitle: "Please wait while your new video files are created." },
  stoppedPage: () => plainStopPage("Creation stopped", "You stopped before all videos were finished. Any completed files were saved.", texts.again),
  successPage: (result) => mediaSuccessPage(texts, result, { files: false }),
};
