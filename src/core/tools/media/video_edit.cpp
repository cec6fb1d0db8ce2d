// "video_edit": options, planning and the run.
#include "core/tools/media/video_edit.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <system_error>
#include <utility>

#include "core/runtime/input_discovery.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/text.hpp"
#include "core/tools/media/media_args.hpp"
#include "core/tools/media/media_batch.hpp"
#include "core/tools/media/media_output_check.hpp"
#include "core/tools/media/media_probe.hpp"
#include "core/tools/common/tool_batch.hpp"
#include "core/tools/common/tool_paths.hpp"
#include "core/tools/media/video_dimensions.hpp"
#include "core/tools/media/video_edit_args.hpp"
#include "core/tools/media/video_edit_filters.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

namespace {

using VideoEditSource = PickedMediaFile;

// Containers that cannot hold H.264 with AAC; their edits are written as MP4.
constexpr std::array<std::string_view, 4> kReplacedExtensions = {"webm", "mpg", "mpeg", "vob"};

std::string output_extension(const fs::path& source) {
  const std::string extension = source.extension().string();
  if (extension.size() < 2 || !text::is_valid_utf8(extension)) {
    return "mp4";
  }
  const std::string bare = extension.substr(1);
  const bool replaced =
      std::any_of(kReplacedExtensions.begin(), kReplacedExtensions.end(),
                  [&](std::string_view word) { return text::ascii_iequals(bare, word); });
  return replaced ? "mp4" : bare;
}

fs::path edited_relative_name(const VideoEditSource& source) {
  if (source.from_folder) {
    if (auto below = relative_below(source.file, source.root); below && !below->empty()) {
      return *below;
    }
  }
  return source.file.has_filename() ? source.file.filename() : fs::path("output");
}

// The stem's own bytes: an output keeps the input's name even when it is not valid text.
std::string stem_bytes(const fs::path& relative) {
  const fs::path stem = relative.stem();
  return stem.empty() ? std::string("output") : stem.string();
}

// The files the operations name, in list order: each must be a regular file.
Result<void> check_named_files(const std::vector<VideoEditOperation>& operations) {
  for (const VideoEditOperation& operation : operations) {
    Result<void> checked = ok_result();
    switch (operation.kind) {
      case VideoEditOperationKind::background_music:
        checked = check_named_media_file(fs::path(operation.music.path), "Music file");
        break;
      case VideoEditOperationKind::captions:
        checked = check_named_media_file(fs::path(operation.captions_path), "Captions file");
        break;
      case VideoEditOperationKind::watermark:
        checked = check_named_media_file(fs::path(operation.watermark.image_path),
                                         "Watermark image");
        if (checked) {
          checked = check_picture_decodes(resolve_ffprobe(),
                                          fs::path(operation.watermark.image_path),
                                          "The watermark picture cannot be read.");
        }
        break;
      default:
        break;
    }
    if (!checked) {
      return checked;
    }
  }
  return ok_result();
}

bool holds_operation(const std::vector<VideoEditOperation>& operations,
                     VideoEditOperationKind kind) {
  return std::any_of(operations.begin(), operations.end(),
                     [&](const VideoEditOperation& operation) { return operation.kind == kind; });
}

constexpr const char* kTrimPastEndText = "The trim starts after the end of the video.";

// kTrimPastEndText when a trim of the list starts at or past the length the video has there.
Result<void> check_video_trims_fit(const std::vector<VideoEditOperation>& operations,
                                   std::optional<double> seconds) {
  if (!seconds) {
    return ok_result();
  }
  double length = *seconds;
  for (const VideoEditOperation& operation : operations) {
    if (operation.kind == VideoEditOperationKind::trim &&
        std::max(operation.trim.start_seconds, 0.0) >= length) {
      return make_error(kTrimPastEndText);
    }
    length = length_after_operation(operation, length);
  }
  return ok_result();
}

// A crop larger than the picture it cuts, told while the picture's size can be followed from
// the size shown: a quarter turn swaps it, a crop or a resize to a fixed size sets it, and a
// resize that keeps the shape ends the following (its size is ffmpeg's to round).
Result<void> check_video_crops_fit(const std::vector<VideoEditOperation>& operations,
                                   const std::optional<VideoDimensions>& shown) {
  if (!shown) {
    return ok_result();
  }
  std::int32_t width = shown->width;
  std::int32_t height = shown->height;
  for (const VideoEditOperation& operation : operations) {
    switch (operation.kind) {
      case VideoEditOperationKind::crop:
        if (operation.crop.width > width || operation.crop.height > height) {
          return make_error("The crop of " + std::to_string(operation.crop.width) + "x" +
                            std::to_string(operation.crop.height) +
                            " does not fit inside the " + std::to_string(width) + "x" +
                            std::to_string(height) + " picture.");
        }
        width = operation.crop.width;
        height = operation.crop.height;
        break;
      case VideoEditOperationKind::rotate:
        if (operation.rotation != RotationTurn::upside_down) {
          std::swap(width, height);
        }
        break;
      case VideoEditOperationKind::resize:
        if (operation.resize.height < 1 || operation.resize.fit == ResizeFit::shrink) {
          return ok_result();
        }
        width = operation.resize.width;
        height = operation.resize.height;
        break;
      default:
        break;
    }
  }
  return ok_result();
}

constexpr const char* kNoVideoEditedText =
    "None of the selected videos could be edited. Check your files and try again.";

}  // namespace

namespace {

// A blank suffix is "-edited", in place only; a new folder "edited" beside each video.
constexpr DestinationDefaults kVideoEditDestination{
    .suffix = "-edited",
    .suffix_use = SuffixUse::in_place_only,
    .new_folder_name = "edited",
    .new_folder_use = NewFolderUse::beside_each_file,
    .is_root_input_folder = true};

// "preset" and "operations" (else "video_edit_operations") go to resolve_video_edit_operations
// as sent.
constexpr auto kVideoEditOptions = with_destination<kVideoEditDestination>({
    {.key = "preset", .source = jobs::OptionSource::preset},
    {.key = "operations", .alias = "video_edit_operations"},
});

}  // namespace

Result<VideoEditOptions> read_video_edit_options(const jobs::JobRequest& request) {
  if (request.inputs.empty()) {
    return make_error("Choose at least one file or folder.");
  }
  const jobs::JobOptions read = jobs::read_job_options(request, kVideoEditOptions);
  if (auto checked = read.check(); !checked) {
    return std::move(checked).take_error();
  }
  VideoEditOptions options;
  auto destination = read_destination(read, kVideoEditDestination);
  if (!destination) {
    return std::move(destination).take_error();
  }
  options.destination = std::move(destination.value());

  auto operations =
      resolve_video_edit_operations(read.sent_text("preset"), read.sent_text("operations"));
  if (!operations) {
    return std::move(operations).take_error();
  }
  options.operations = std::move(*operations);
  options.inputs = request.inputs;
  return options;
}

bool has_duplicate_output_paths(const std::vector<fs::path>& paths) {
  std::set<std::string> seen;
  for (const fs::path& path : paths) {
    if (!seen.insert(text::ascii_lower(text::path_to_text(path))).second) {
      return true;
    }
  }
  return false;
}

namespace {

// The edit list and the destination, before any input is looked at.
Result<void> check_edit_request(const VideoEditOptions& options) {
  if (options.operations.empty()) {
    return make_error(kNoEditOperationsText);
  }
  for (const VideoEditOperation& operation : options.operations) {
    if (auto check = validate_video_edit_operation(operation); !check) {
      return std::move(check).take_error();
    }
  }
  if (auto named = check_named_files(options.operations); !named) {
    return std::move(named).take_error();
  }
  return options.destination.check_output_folder();
}

// Where the destination puts the edit of `source`, before unique names.
Result<fs::path> wanted_edit_output(const Destination& destination, const VideoEditSource& source,
                                    const std::string& suffix) {
  const fs::path relative = edited_relative_name(source);
  const std::string file_name = stem_bytes(relative) + suffix + "." + output_extension(source.file);
  return destination.wanted_path(
      {.file = source.file, .picked_folder = source.root, .from_folder = source.from_folder},
      file_name);
}

}  // namespace

Result<VideoEditPlan> plan_video_edit(const VideoEditOptions& options) {
  if (auto checked = check_edit_request(options); !checked) {
    return std::move(checked).take_error();
  }
  auto gathered = gather_picked_media(options.inputs, runtime::InputKind::video);
  if (!gathered) {
    return std::move(gathered).take_error();
  }
  std::vector<VideoEditSource> sources = std::move(*gathered);
  if (sources.empty()) {
    std::error_code error;
    if (options.inputs.size() == 1 && fs::is_directory(options.inputs.front(), error)) {
      return make_error("No supported video files were found under '" +
                        text::path_to_text(options.inputs.front()) + "'.");
    }
    return make_error(kNoVideoFilesFoundText);
  }
  std::stable_sort(sources.begin(), sources.end(),
                   [](const VideoEditSource& a, const VideoEditSource& b) {
                     return runtime::path_order_less(a.file, b.file);
                   });

  const Destination& destination = options.destination;
  const std::string timestamp = destination.unique_names ? runtime::output_timestamp_text() : "";
  const std::string suffix = destination.name_suffix();
  VideoEditPlan plan;
  std::vector<fs::path> picked_folders;
  std::vector<bool> from_folder;
  runtime::PlannedOutputs placed;
  for (const VideoEditSource& source : sources) {
    Result<fs::path> wanted = wanted_edit_output(destination, source, suffix);
    if (!wanted) {
      return std::move(wanted).take_error();
    }
    plan.outputs.push_back(destination.unique_names
                               ? runtime::make_unique_output_path(*wanted, placed, timestamp,
                                                                  destination.unique_marker)
                               : std::move(wanted.value()));
    placed.add(plan.outputs.back());
    plan.inputs.push_back(source.file);
    picked_folders.push_back(source.root);
    from_folder.push_back(source.from_folder);
  }
  if (!destination.unique_names && has_duplicate_output_paths(plan.outputs)) {
    return make_error(kDuplicateOutputPathsText);
  }
  // Overwrite mode may name an input itself ("dir/../dir", a link, another picked file).
  const InputIdentities identities(plan.inputs);
  for (const fs::path& output : plan.outputs) {
    if (auto spared = check_output_spares_inputs(output, identities); !spared) {
      return std::move(spared).take_error();
    }
  }

  plan.output_root =
      destination.output_root(plan.inputs, plan.outputs, picked_folders, from_folder);
  plan.summary = "Apply " + std::to_string(options.operations.size()) + " edit operation(s) to " +
                 std::to_string(plan.inputs.size()) + " video file(s).";
  return plan;
}

namespace {

// What the edit list holds that each file's run asks about.
struct EditListFacts {
  bool muted = false;
  bool has_music = false;
  bool has_trim = false;
  bool has_crop = false;
  bool needs_length = false;  // some edit is placed or checked by the clip's length
};

EditListFacts edit_list_facts(const std::vector<VideoEditOperation>& operations) {
  EditListFacts list;
  list.muted = holds_operation(operations, VideoEditOperationKind::mute);
  list.has_music = holds_operation(operations, VideoEditOperationKind::background_music);
  list.has_trim = holds_operation(operations, VideoEditOperationKind::trim);
  list.has_crop = holds_operation(operations, VideoEditOperationKind::crop);
  list.needs_length = video_edit_needs_length(operations) || list.has_trim ||
                      holds_operation(operations, VideoEditOperationKind::watermark) ||
                      holds_operation(operations, VideoEditOperationKind::speed);
  return list;
}

// One clip's run: its probe, the checks of the edits against it and the command.
Result<MediaFileRun> video_edit_file_run(const std::vector<VideoEditOperation>& operations_asked,
                                         const EditListFacts& list, const fs::path& input,
                                         const fs::path& output,
                                         const std::optional<fs::path>& ffprobe,
                                         const runtime::CancelFlag& cancel) {
  // Checked again for each file: the job may have run a long while since planning.
  if (auto named = check_named_files(operations_asked); !named) {
    return std::move(named).take_error();
  }
  auto facts = check_media_facts(ffprobe, input, false, true);
  if (!facts) {
    return std::move(facts).take_error();
  }
  const MediaStreams& streams = facts->streams;
  // Fade-outs and music are placed by the clip's length, trims are checked against it, a
  // looped watermark ends by it, music alone is cut at it, and a speed change is checked by
  // it: those measure a length the header does not confirm. The new file is checked to last
  // what the edits make of the length, wherever it is known.
  const bool needs_length = list.needs_length || (list.has_music && !streams.audio);
  const std::optional<double> seconds =
      needs_length ? media_length_to_place(*facts, input, ffprobe, cancel)
      : facts->is_length_confirmed ? facts->seconds
                                   : std::nullopt;
  if (auto fits = check_video_trims_fit(operations_asked, seconds); !fits) {
    return std::move(fits).take_error();
  }
  if (list.has_crop) {
    if (auto fits = check_video_crops_fit(operations_asked,
                                          read_video_dimensions(text::path_to_text(input)));
        !fits) {
      return std::move(fits).take_error();
    }
  }
  // A clip without sound is edited as muted: there is no sound to filter. Under music, the
  // music is its sound.
  std::vector<VideoEditOperation> operations = operations_asked;
  if (!streams.audio && !list.muted && !list.has_music) {
    VideoEditOperation mute = default_video_edit_operation();
    mute.kind = VideoEditOperationKind::mute;
    operations.push_back(mute);
  }
  auto args =
      build_video_edit_args(input, output, operations, seconds, facts->audio, streams.audio);
  if (!args) {
    return std::move(args).take_error();
  }
  // The clip's own sound, where it states the picture's length, comes out as long as it.
  const std::string name = file_display_name(input);
  MediaFileRun run{
      .args = std::move(*args),
      .expected = {.audio = (streams.audio || list.has_music) && !list.muted,
                   .video = true,
                   .seconds = length_after_operations(operations_asked, seconds),
                   .is_each_stream_timed = !list.has_music && has_even_streams(*facts),
                   .audio_source = name,
                   .video_source = name}};
  if (streams.subtitles && !video_edit_keeps_subtitles(operations)) {
    run.note = [] {
      return std::string("The subtitles were left out: this edit changes the video's timing.");
    };
  }
  // Without the clip's length a trim may start past its end, which leaves nothing to write.
  if (list.has_trim && !seconds) {
    run.expected.empty_reason = kTrimPastEndText;
  }
  // The run is followed by the header's length where none was measured.
  run.length_to_follow = [follow = length_after_operations(
                              operations_asked, seconds ? seconds : facts->seconds)] {
    return follow;
  };
  return run;
}

}  // namespace

jobs::RunResult run_video_edit(const VideoEditOptions& options, const jobs::JobContext& context) {
  if (context.is_cancelled()) {
    return jobs::cancelled_run_result(kTaskStoppedText);
  }
  auto plan = plan_video_edit(options);
  if (!plan) {
    return jobs::failed_run_result(plan.error());
  }
  const std::size_t total = plan->inputs.size();
  jobs::JobProgress ready = jobs::progress_at("Getting your video edits ready.", 0.05F);
  ready.completed_files = 0;
  ready.total_files = clamp_u32(total);
  ready.bytes_saved = 0;
  context.report(ready);

  const EditListFacts list = edit_list_facts(options.operations);
  const std::optional<fs::path> ffprobe = resolve_ffprobe();

  MediaBatchTool tool;
  report_openings_with(tool, context, [](const MediaFileStep& step) {
    jobs::JobProgress update;
    update.message = "[" + std::to_string(step.index + 1) + "/" + std::to_string(step.total) +
                     "] Editing: " + step.name;
    update.progress = media_progress_at(static_cast<double>(step.index) /
                                        static_cast<double>(step.total));
    update.completed_files = clamp_u32(step.index);
    update.total_files = clamp_u32(step.total);
    update.current_file = step.name;
    update.current_file_progress = 0.0F;
    update.bytes_saved = step.bytes_saved;
    return update;
  });
  tool.file_run = [&](std::size_t index) -> Result<MediaFileRun> {
    return video_edit_file_run(options.operations, list, plan->inputs[index],
                               plan->outputs[index], ffprobe, context.cancel);
  };
  tool.folder_failure_text = [](const fs::path&, const fs::path&, const std::string&) {
    return std::string(kNoVideoEditedText);
  };
  tool.none_done_text = kNoVideoEditedText;

  const MediaBatchPlan batch{.inputs = plan->inputs,
                             .outputs = plan->outputs,
                             .output_path = text::path_to_text(plan->outputs.front()),
                             .output_root = plan->output_root,
                             .placing = options.destination.placing()};
  jobs::RunResult result = run_media_batch(batch, tool, context);
  if (result.ok) {
    result.message = "All done!";
    result.summary = "Finished. Edited " + std::to_string(result.output_count) +
                     " video file(s) and saved them in '" + plan->output_root + "'.";
  }
  return result;
}

const jobs::ToolEntry& video_edit_tool() {
  static constexpr std::string_view kHelpers[] = {"ffmpeg"};
  static constexpr jobs::CliToolWords kWords[] = {{"video", "edit"}};
  // The crop presets are built from the picture's size as shown.
  static constexpr commands::CommandRow kCommands[] = {
      {"probe_video_dimensions_command", commands::CommandThread::pool,
       probe_video_dimensions_command, probe_video_dimensions_lost_worker},
  };
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<VideoEditOptions, VideoEditPlan>{
          .id = "video_edit",
          .display_name = "Edit Video Files",
          .helpers = kHelpers,
          .activity_kind = {.file_text = "video_edit_files", .json_name = "VideoEditFiles"},
          .commands = kCommands,
          .input_kind = runtime::InputKind::video,
          .cli_words = kWords,
          .read_options = read_video_edit_options,
          .plan = plan_video_edit,
          .run = run_video_edit,
          .options = kVideoEditOptions,
      });
  return entry;
}

}  // namespace corvanthel::tools
