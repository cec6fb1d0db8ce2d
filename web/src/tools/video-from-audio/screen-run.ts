// The run of "Video From Audio": the pictures or clips beside the audio, the job's options,
// its heading and pages.
import type { WizardSlots } from "../../domain/wizard-slots";
import { mediaSuccessPage, plainStopPage } from "../../ui/wizard/results-step";
import { itemsPresentation } from "../../ui/wizard/running-step";
import { videoFromAudioJobDestination, videoFromAudioJobOptions, videoFromAudioVisualInputs } from "./rules";
import type { VideoFromAudioState } from "./rules-record";

const texts = {
  one: "Your new video file has been saved successfully.",
  many: () => "Your new video files have been saved successfully.",
  verb: "processed",
  first: "Videos finished",
  third: "Audio selected",
  again: "Create more videos",
};

export const videoFromAudioRun: WizardSlots<VideoFromAudioState> = {
  inputs: {
    visualsFilter: { name: "Images and videos", extensions: ["png", "jpg", "jpeg", "webp", "mp4", "mov", "mkv", "webm", "avi"] },
    announcesUnsupportedFile: true,
  },
  options: {
    requestOptions: (record, request, frame) => {
      request.visual_inputs = videoFromAudioVisualInputs(record);
      return { ...frame, ...videoFromAudioJobOptions(record) };
    },
  },
  destination: {
    jobDestination: videoFromAudioJobDestination,
  },
  running: {
    worksThroughFiles: true,
    message: () => "Getting your videos ready.",
    heading: { title: "Creating videos from audio...", subtitle: "Please wait while your new video files are created." },
    // The core names no file, only the step: "Creating video 1 of 2...".
    presentation: (context) => {
      const card = itemsPresentation(context, (context.totalFiles ?? 0) > 1);
      return card.currentFile === "" && context.message ? { ...card, currentFile: context.message } : card;
    },
  },
  results: {
    stoppedPage: () => plainStopPage("Creation stopped", "You stopped before all videos were finished. Any completed files were saved.", texts.again),
    successPage: (result) => mediaSuccessPage(texts, result, { files: false }),
  },
};
