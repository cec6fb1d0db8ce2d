// The run of "Combine Videos": one file in one run, the transitions between its clips.
import type { WizardSlots } from "../../domain/wizard-slots";
import { done, openAction, page, plainStopPage, startOver } from "../../ui/wizard/results-step";
import { fileLabels, itemsPresentation } from "../../ui/wizard/running-step";
import { videoMergeTransitionOptions } from "./rules";
import type { VideoMergeState } from "./rules-record";

export const videoMergeRun: WizardSlots<VideoMergeState> = {
  inputs: { announcesUnsupportedFile: true },
  destination: { outputFileOptions: (record, inputCount) => videoMergeTransitionOptions(record, Math.max(0, inputCount - 1)) },
  running: {
    heading: { title: "Combining your videos...", subtitle: "Please wait while we finish putting your clips together." },
    // Its counts are the core's steps, not clips, and one ffmpeg run writes the whole video: no
    // file comes next.
    presentation: (context) => itemsPresentation(context, false, { ...fileLabels, placeholder: "Putting all your clips into one video..." }),
  },
  results: {
    failureTexts: { subtitle: "Check the note below, adjust your clips or save location, then try again.", again: "Try again" },
    stoppedPage: () => plainStopPage("Stopped", "You stopped before the combined video was finished. Nothing new was saved.", "Merge more videos"),
    successPage: (result) => {
      const items = Math.max(result.output_count, (result.file_names ?? []).length, 1);
      return page("success", "All done!", "Your merged video has been saved successfully.", {
        lines: result.output_path ? [result.output_path] : [],
        stats: [{ label: "Clips combined", value: String(items) }],
        actions: [...openAction("Open folder", result.output_root), startOver("Merge more videos"), done],
      });
    },
  },
};
