// "video_convert": options, checks, the plan and the per-file run.
#include "core/tools/media/video_convert.hpp"

#include <algorithm>
#include <future>

#include "core/platform/file_status.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/text.hpp"
#include "core/tools/media/media_args.hpp"
#include "core/tools/media/media_batch.hpp"
#include "core/tools/media/media_output_check.hpp"
#include "core/tools/media/media_probe.hpp"
#include "core/tools/common/tool_batch.hpp"
#include "core/tools/common/tool_paths.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

namespace {

// Turns a job request into converted video files in stages: the request is read into options, the
// options are validated and resolved into a plan, and each planned input is handed to the batch
// runner as ffmpeg arguments plus callbacks. The run calls the planner and the planner calls the
// validation, so later stages rely on what earlier ones have refused. A plan's inputs and outputs
// are parallel lists joined by index. While ffmpeg works on a file, a background probe examines
// the same input, and the callbacks share its one answer.
constexpr const char* kNoVideoInputsText = "Add a video file or folder to get started.";
constexpr const char* kChooseFolderText =
    "Choose the folder where the converted video files should be saved.";
constexpr const char* kNoVideosConvertedText =
    "None of the selected videos could be converted. Check your files and try again.";

using VideoConvertSource = PickedMediaFile;

bool is_folder(const fs::path& path) {
  return platform::status_following(path).kind == platform::FileKind::directory;
}

std::string quoted(std::string_view lead, const fs::path& path, std::string_view tail) {
  return std::string(lead) + "'" + text::path_to_text(path) + "'" + std::string(tail);
}

// The source's name below its picked folder, else its own file name; bytes kept.
fs::path relative_name(const VideoConvertSource& source) {
  // A file found through a folder keeps its path below it: root "/in" and file "/in/a/clip.mov"
  // give "a/clip.mov". Where relative_below finds no such path, the file's own name is used as for
  // a file picked directly.
  if (source.from_folder) {
    if (auto below = relative_below(source.file, source.root)) {
      return *below;
    }
  }
  // A path ending in a separator has no file name; the whole path then stands in for it.
  return source.file.has_filename() ? source.file.filename() : source.file;
}

Result<fs::path> wanted_output(const VideoConvertOptions& options,
                               const VideoConvertSource& source) {
  const fs::path relative = relative_name(source);
  // stem() drops the folders and the last extension only, so "a/clip.v2.mov" gives "clip.v2".
  // "output" stands in where nothing is left to name the file by.
  fs::path name = relative.stem().empty() ? fs::path("output") : relative.stem();
  // Plain appending keeps dots inside the stem: "clip.v2" with the suffix "-converted" and the
  // extension "mp4" becomes "clip.v2-converted.mp4", where replacing the extension would lose
  // ".v2".
  name += options.destination.name_suffix() + "." +
          std::string(video_kind_extension(options.output_kind));
  return options.destination.wanted_path(
      {.file = source.file, .picked_folder = source.root, .from_folder = source.from_folder},
      name);
}

std::string summary_text(std::size_t count, const VideoConvertOptions& options) {
  return "Convert " + std::to_string(count) + " video input(s) to " +
         std::string(video_kind_label(options.output_kind)) + " with preset " +
         options.preset_id + ".";
}

jobs::JobProgress ready_progress(std::size_t total) {
  jobs::JobProgress update;
  // 0.05 is also what file_progress gives for the first file, so the bar does not step back when
  // that file opens.
  update.message = kVideoTaskReadyText;
  update.progress = 0.05F;
  update.completed_files = 0;
  update.total_files = clamp_u32(total);
  update.bytes_saved = 0;
  return update;
}

jobs::JobProgress file_progress(const MediaFileStep& step) {
  jobs::JobProgress update;
  update.message = "[" + std::to_string(step.index + 1) + "/" + std::to_string(step.total) +
                   "] Converting: " + step.name;
  // The files share the span from 0.05 to 0.95: with four files, the third (index 2) opens at 2 /
  // 4 * 0.9 + 0.05 = 0.5. The total must be above 0, which the planner ensures by refusing an
  // empty list of sources.
  update.progress =
      static_cast<float>(step.index) / static_cast<float>(step.total) * 0.9F + 0.05F;
  update.completed_files = clamp_u32(step.index);
  update.total_files = clamp_u32(step.total);
  update.current_file = step.name;
  update.bytes_saved = step.bytes_saved;
  return update;
}

// What the probe beside ffmpeg found: the input's facts or its reason, and the length the
// written file must have.
struct ConvertedInput {
  Result<MediaFacts> facts;
  // Stays none when the facts are an error, as the length is worked out only from facts that were
  // read.
  std::optional<double> seconds;
};

std::string folder_failure_text(const fs::path& output, const fs::path& /*folder*/,
                                const std::string& error) {
  return quoted("Could not create the output folder for ", output, ". (" + error + ")");
}

}  // namespace

namespace {

// A blank suffix is "-converted" in every mode; no new folder.
constexpr DestinationDefaults kVideoConvertDestination{
    .suffix = "-converted",
    .new_folder_use = NewFolderUse::refused,
    .new_folder_refusal = "Video convert does not support new-folder destination mode.",
    .no_folder_text = kChooseFolderText};

// "output_format" through parse_video_output_format, "preset" through
// normalize_video_preset_id; "scale" and "fps" as sent.
constexpr auto kVideoConvertOptions = with_destination<kVideoConvertDestination>({
    {.key = "output_format"},
    {.key = "preset", .source = jobs::OptionSource::preset, .default_text = "mp4_balanced"},
    {.key = "scale"},
    {.key = "fps"},
});

}  // namespace

// Reads the values without looking at the disk or at how they fit together. Missing inputs, a
// preset of another file type and malformed scale or frame rate texts are left to
// validate_video_convert_options.
Result<VideoConvertOptions> read_video_convert_options(const jobs::JobRequest& request) {
  if (request.inputs.empty()) {
    return make_error(kNoVideoInputsText);
  }
  const jobs::JobOptions read = jobs::read_job_options(request, kVideoConvertOptions);
  if (auto checked = read.check(); !checked) {
    return std::move(checked).take_error();
  }
  VideoConvertOptions options;
  auto destination = read_destination(read, kVideoConvertDestination);
  if (!destination) {
    return std::move(destination).take_error();
  }
  options.destination = std::move(destination.value());
  options.output_kind = parse_video_output_format(read.text("output_format"));
  options.preset_id = normalize_video_preset_id(read.text("preset"));
  // An empty scale or frame rate means no change is asked for; validation skips its check of an
  // empty text.
  options.scale = read.text("scale");
  options.fps = read.text("fps");
  options.inputs = request.inputs;
  return options;
}

// Returns the first failure found, from the inputs through the output folder and the preset to the
// scale and frame rate. Folders pass the input check, since the planner expands them afterwards.
Result<void> validate_video_convert_options(const VideoConvertOptions& options) {
  for (const fs::path& input : options.inputs) {
    // Checked for each input, so that a stop does not have to wait for the status of a long list
    // of paths.
    runtime::stop_if_job_cancelled();
    if (platform::status_following(input).kind == platform::FileKind::none) {
      return make_error(quoted("Video input ", input, " does not exist."));
    }
  }
  if (auto folder = options.destination.check_output_folder(); !folder) {
    return folder;
  }
  const std::optional<VideoConvertPreset> preset = video_convert_presets(options.preset_id);
  // The output's extension comes from output_kind but ffmpeg's arguments come from the preset, so
  // a mismatch would write one container under another's extension. An unknown preset id is
  // refused with the same text.
  if (!preset || preset->kind != options.output_kind) {
    return make_error("Choose a preset that matches the selected file type.");
  }
  // A stream copy passes the packets on without decoding them, so there are no frames to resize or
  // retime. This stands before the audio-only return, so an audio-only preset that copies is held
  // to it too.
  if (preset->stream_copy && (!options.scale.empty() || !options.fps.empty())) {
    return make_error(
        "Resolution and frame rate changes need a preset that re-encodes the video. Pick a "
        "different quality option or set resolution and frame rate back to the original.");
  }
  // Without a picture in the output, the scale and frame rate have nothing to act on, and their
  // texts are left unchecked.
  if (preset->kind == VideoContainerKind::audio_only) {
    return {};
  }
  if (!options.scale.empty()) {
    if (auto checked = check_scale_text(options.scale); !checked) {
      return checked;
    }
  }
  if (!options.fps.empty()) {
    if (auto checked = check_frame_rate_text(options.fps); !checked) {
      return checked;
    }
  }
  return {};
}

// Resolves everything before a file is converted: one output that cannot be placed fails the whole
// plan, so no batch starts with part of its files refused.
Result<VideoConvertPlan> plan_video_convert(const VideoConvertOptions& options) {
  if (auto valid = validate_video_convert_options(options); !valid) {
    return std::move(valid).take_error();
  }
  auto gathered = gather_picked_media(options.inputs, runtime::InputKind::video);
  if (!gathered) {
    return std::move(gathered).take_error();
  }
  std::vector<VideoConvertSource> sources = std::move(gathered.value());
  if (sources.empty()) {
    // Only a single picked folder can be named as the place searched; several inputs or a single
    // file get the general text.
    if (options.inputs.size() == 1 && is_folder(options.inputs.front())) {
      return make_error(
          quoted("No supported video files were found under ", options.inputs.front(), "."));
    }
    return make_error(kNoVideoFilesFoundText);
  }
  // The order decides which source claims a name first when several want the same one, and the
  // order of the batch. Sources that compare equal stay as they were gathered.
  std::stable_sort(sources.begin(), sources.end(),
                   [](const VideoConvertSource& a, const VideoConvertSource& b) {
                     return runtime::path_order_less(a.file, b.file);
                   });

  std::vector<fs::path> files;
  std::vector<fs::path> picked_folders;
  std::vector<bool> from_folder;
  for (const VideoConvertSource& source : sources) {
    files.push_back(source.file);
    picked_folders.push_back(source.root);
    from_folder.push_back(source.from_folder);
  }
  // Built from all the sources before any output is placed, so an output is checked against the
  // other inputs as well as its own: converting "a.mov" must not land on a picked "a.mp4".
  const InputIdentities identities(files);
  const Destination& destination = options.destination;
  // Taken once, so that all the outputs of a batch are offered the same timestamp.
  const std::string timestamp =
      destination.unique_names ? runtime::output_timestamp_text() : std::string();

  VideoConvertPlan plan;
  runtime::PlannedOutputs placed;
  bool is_repeated = false;
  for (const VideoConvertSource& source : sources) {
    auto wanted = wanted_output(options, source);
    if (!wanted) {
      return std::move(wanted).take_error();
    }
    // Compares the path as wanted, before a unique name is made, so a destination that points back
    // at the source is refused in both naming modes.
    if (runtime::same_output_path(*wanted, source.file)) {
      return make_error(quoted("Output path ", *wanted, " would overwrite the input file."));
    }
    // The unique name is made with the outputs already placed in view, because "clip.mov" and
    // "clip.avi" can want the same path while neither output is on disk yet. The other branch
    // moves the path out of `wanted`, which must not be read after this.
    fs::path output = destination.unique_names
                          ? runtime::make_unique_output_path(*wanted, placed, timestamp,
                                                             destination.unique_marker)
                          : std::move(wanted.value());
    if (auto spared = check_output_spares_inputs(output, identities); !spared) {
      return std::move(spared).take_error();
    }
    // Asked before the output is added; the other way round, each output would find itself and
    // count as repeated.
    is_repeated = is_repeated || placed.contains(output);
    placed.add(output);
    plan.inputs.push_back(source.file);
    plan.outputs.push_back(std::move(output));
  }
  // Without unique names, two sources with one target would leave a single file. This is told
  // after the loop, so an error belonging to a particular source comes first.
  if (!destination.unique_names && is_repeated) {
    return make_error(kDuplicateOutputPathsText);
  }
  plan.output_root = destination.output_root(files, plan.outputs, picked_folders, from_folder);
  plan.summary = summary_text(plan.inputs.size(), options);
  return plan;
}

namespace {

// One input's run: the command, the check of what it writes, and the command again for a
// sound whose channels the encoder refuses as they are.
Result<MediaFileRun> video_convert_file_run(const VideoConvertOptions& options,
                                            const VideoConvertPreset& preset,
                                            const fs::path& input, const fs::path& output,
                                            const std::optional<fs::path>& ffprobe,
                                            bool needs_sound_facts,
                                            const runtime::CancelFlag& cancel) {
  // Prepares one file's run without starting ffmpeg: it returns the arguments and the callbacks
  // for the batch runner. Those that use `facts` wait in get() until the background probe ends,
  // which can include a measuring pass over the file.
  const bool is_audio_only = preset.kind == VideoContainerKind::audio_only;
  // What the probe would refuse unread (a FIFO, a file gone since planning) never reaches
  // ffmpeg.
  if (auto file = ffprobe ? check_media_input_file(input) : ok_result(); !file) {
    return std::move(file).take_error();
  }
  // A GIF carries no sound, whatever the preset says of audio.
  const bool may_keep_sound = !preset.drop_audio && preset.kind != VideoContainerKind::gif;
  // The arguments need nothing of the input's probe, the check of the written file does: the
  // probe (and the measuring of a length the header does not confirm) runs beside ffmpeg, and
  // its refusal stands for whatever the run did. A sound whose encoder refuses it as it is
  // (channels without a layout, a layout libopus does not take) is run again with its channels.
  const std::shared_future<ConvertedInput> facts =
      std::async(std::launch::async, [ffprobe, input, is_audio_only, may_keep_sound,
                                      cancel] {
        ConvertedInput found{.facts = check_media_facts(ffprobe, input, is_audio_only,
                                                        !is_audio_only)};
        if (found.facts) {
          // The flags tell which streams the output keeps, so that the expected length is not
          // taken from a sound or picture the preset leaves out.
          found.seconds = kept_streams_length(*found.facts, input, ffprobe,
                                              is_audio_only || may_keep_sound, !is_audio_only,
                                              cancel);
        }
        return found;
      }).share();
  const std::string input_arg = media_path_arg(input);
  const std::string output_arg = media_path_arg(output);
  // A copy is quick and its arguments depend on what the input holds: it waits for its probe.
  StreamCopyFit copy_fit;
  if (preset.stream_copy) {
    // A missing or failed ffprobe gives an empty text here instead of an error, and the copy goes
    // on; refusing the input is left to the background probe.
    copy_fit = read_stream_copy_fit(
        query_clip_entries(ffprobe, input,
                           "stream=codec_name,codec_type:stream_side_data=rotation:"
                           "stream_tags=rotate")
            .value_or(""));
  }
  // The sound's format is left empty, since waiting for it would hold ffmpeg back until the probe
  // is done. The list is kept to compare with a second attempt.
  std::vector<std::string> first_args =
      video_convert_args(preset, options.scale, options.fps, input_arg, output_arg, {}, copy_fit);
  return MediaFileRun{
      .args = first_args,
      .check_input_after_failure = [facts]() -> Result<void> {
        if (!facts.get().facts) {
          return make_error(facts.get().facts.error());
        }
        return ok_result();
      },
      .expected_once_written = [facts, is_audio_only, may_keep_sound,
                                name = file_display_name(input)]() -> Result<ExpectedMedia> {
        // The reference points into the future's shared state, which this callback's own copy of
        // `facts` keeps alive. Sound is expected only where the input has it and the preset keeps
        // it, but an audio-only preset can count on it: check_media_facts has refused inputs
        // without it.
        const Result<MediaFacts>& found = facts.get().facts;
        if (!found) {
          return make_error(found.error());
        }
        // Streams the input states as long as each other come out so, or it cannot give them.
        return ExpectedMedia{.audio = is_audio_only || (found->streams.audio && may_keep_sound),
                             .video = !is_audio_only,
                             .seconds = facts.get().seconds,
                             .is_each_stream_timed = has_even_streams(*found),
                             .audio_source = name,
                             .video_source = name};
      },
      .args_after_failure = [preset, scale = options.scale, fps = options.fps, needs_sound_facts,
                             facts, input_arg, output_arg, copy_fit,
                             first_args]() -> std::optional<std::vector<std::string>> {
        const Result<MediaFacts>& found = facts.get().facts;
        // An encoder that takes any channels gains nothing from the sound's format, and an input
        // the probe refused is not worth a second run.
        if (!needs_sound_facts || !found) {
          return std::nullopt;
        }
        std::vector<std::string> again =
            video_convert_args(preset, scale, fps, input_arg, output_arg, found->audio, copy_fit);
        // Identical arguments would only repeat the same failure, so a second run is offered just
        // when the sound's format changed them.
        return again == first_args ? std::nullopt : std::make_optional(std::move(again));
      },
      .length_to_follow = [facts] { return facts.get().seconds; },
      .note = [copy_fit] { return stream_copy_note(copy_fit); }};
}

}  // namespace

jobs::RunResult run_video_convert(const VideoConvertOptions& options,
                                  const jobs::JobContext& context) {
  // Asked before planning, so a job already stopped does not search its folders.
  if (context.is_cancelled()) {
    return jobs::cancelled_run_result(kTaskStoppedText);
  }
  auto planned = plan_video_convert(options);
  if (!planned) {
    return jobs::failed_run_result(planned.error());
  }
  const VideoConvertPlan& plan = *planned;
  // Read without a check because planning has succeeded, and that includes validating that this
  // preset exists.
  const VideoConvertPreset preset = *video_convert_presets(options.preset_id);
  // front() needs at least one output, which the plan has because the planner refuses an empty
  // list of sources.
  const MediaBatchPlan batch{.inputs = plan.inputs,
                             .outputs = plan.outputs,
                             .output_path = text::path_to_text(plan.outputs.front()),
                             .output_root = plan.output_root,
                             .placing = options.destination.placing()};
  context.report(ready_progress(plan.inputs.size()));

  MediaBatchTool tool;
  // No report follows a file but the next one's opening; the last file's runs to 0.95.
  report_openings_with(tool, context, file_progress);
  // Looked up once for the batch and copied into each file's probe; none means the inputs are
  // converted without being probed.
  const std::optional<fs::path> ffprobe = resolve_ffprobe();
  const bool needs_sound_facts = may_refuse_channels(video_convert_audio_encoder(preset));
  // Captures this function's locals by reference, so it must be called only while run_media_batch
  // is running. The callbacks each file's run returns hold copies of what they need.
  tool.file_run = [&](std::size_t index) -> Result<MediaFileRun> {
    return video_convert_file_run(options, preset, plan.inputs[index], plan.outputs[index],
                                  ffprobe, needs_sound_facts, context.cancel);
  };
  tool.folder_failure_text = folder_failure_text;
  tool.none_done_text = kNoVideosConvertedText;

  jobs::RunResult result = run_media_batch(batch, tool, context);
  // Only a successful batch gets these closing texts; otherwise the runner's own message stands.
  // The count is the runner's, not the plan's, so it need not equal the number of inputs.
  if (result.ok) {
    result.message = "All done!";
    result.summary = "Finished. Converted " + std::to_string(result.output_count) +
                     " video file(s) to " + std::string(video_kind_label(options.output_kind)) +
                     " and saved them in '" + plan.output_root + "'.";
  }
  return result;
}

// The entry is built on the first call and lives until the program ends, so callers may keep the
// reference.
const jobs::ToolEntry& video_convert_tool() {
  // Static, like the words below, so that views of them held by the entry stay valid. Only ffmpeg
  // is listed, as the run goes on without ffprobe.
  static constexpr std::string_view kHelpers[] = {"ffmpeg"};
  static constexpr jobs::CliToolWords kWords[] = {{"video", "convert"}};
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<VideoConvertOptions, VideoConvertPlan>{
          .id = "video_convert",
          .display_name = "Convert Video Files",
          .helpers = kHelpers,
          .activity_kind = {.file_text = "video_convert", .json_name = "VideoConvert"},
          .input_kind = runtime::InputKind::video,
          .cli_words = kWords,
          .read_options = read_video_convert_options,
          .plan = plan_video_convert,
          .run = run_video_convert,
          .unusable_input_text = kMissingVideoInputText,
          .options = kVideoConvertOptions,
      });
  return entry;
}

}  // namespace corvanthel::tools
