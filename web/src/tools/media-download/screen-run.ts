// The run of "Download Media": the links, the save folder and the browser's cookies in the
// request; a stopped download resumes with the links it left.
import { DEFAULT_UNIQUE_SUBSTRING } from "../../domain/destination";
import type { WizardSlots } from "../../domain/wizard-slots";
import { dash, done, openAction, openPath, page, resumeCard, skippedList, skippedStat, startOver } from "../../ui/wizard/results-step";
import { itemsPresentation, scanLabels } from "../../ui/wizard/running-step";
import type { MediaDownloadState } from "./rules-record";

const flag = (value: boolean) => (value ? "true" : "false");

export const mediaDownloadRun: WizardSlots<MediaDownloadState> = {
  destination: {
    // The chosen folder, else the default save folder.
    jobDestination: (record) => ({
      folder: record.mediaOutputDirectory.trim() || (record.mediaDefaultSaveFolder ?? "").trim(),
      marker: record.mediaUniqueSubstring.trim() || DEFAULT_UNIQUE_SUBSTRING,
    }),
  },
  options: {
    requestOptions: (record, _request, frame) => {
      const options: Record<string, string> = {
        ...frame,
        safe_filenames: flag(record.safeFilenames),
        convert_for_compatibility: flag(record.convertForCompatibility),
      };
      if ((record.resumeUrlIndex ?? 0) > 0) {
        options.start_url_index = String(record.resumeUrlIndex);
      }
      return options;
    },
    readsBrowserCookies: true,
  },
  running: {
    resumes: "links",
    message: () => "Getting your download ready.",
    heading: { title: "Downloading...", subtitle: "Please wait while we fetch your files." },
    // The core counts a link as done once tried, downloaded or skipped.
    presentation: (context) =>
      itemsPresentation(context, (context.totalFiles ?? 0) > 1, {
        ...scanLabels,
        batch: "Downloading links",
        completed: "Links tried",
        current: "Current link",
        placeholder: "Waiting for the next link...",
      }),
  },
  results: {
    failureTexts: { subtitle: "Review the note below, then adjust the links, options, or destination and try again.", again: "Download more media" },
    stoppedPage: (result) =>
      page("stopped", "Download stopped", result.message || "You stopped before the download finished.", {
        card: (result.pending_urls ?? []).length > 0 ? resumeCard("You stopped before every link finished downloading.") : undefined,
        actions: [...openAction("Open folder", openPath(result)), done],
      }),
    successPage: (result) => {
      const skipped = result.skipped_file_names ?? [];
      const written = Math.max(0, result.output_count);
      const found = Math.max(result.files_discovered ?? written + skipped.length, written + skipped.length);
      const finished = Math.max(found - skipped.length, written > 0 ? 1 : 0);
      return page("success", "All done!", `Your media download finished successfully.${skipped.length > 0 ? " Some links could not be downloaded and were skipped." : ""}`, {
        stats: [{ label: "Files saved", value: dash(written) }, skippedStat(skipped), { label: "Links finished", value: dash(finished) }],
        message: result.message,
        lists: skippedList(result),
        actions: [...openAction("Open folder", openPath(result)), startOver("Download more media"), done],
      });
    },
  },
};
