// "audio_convert": presets, argument lists, options, planning and the per-file run.
#include "core/tools/media/audio_convert.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <set>
#include <system_error>
#include <utility>

#include "core/platform/file_status.hpp"
#include "core/platform/files.hpp"
#include "core/runtime/input_discovery.hpp"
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

using Format = AudioOutputFormat;

// Matched by position with kPresets: "music_mp3" stands at index 2, and so does the 192k row
// there. A new preset must go into both tables at the same place, with an id in lower case,
// because the lookup lowers what it is given.
constexpr std::array<std::string_view, 15> kPresetIds = {
    "voice_notes_mp3", "podcast_mp3",      "music_mp3",         "music_mp3_320",
    "spoken_aac",      "balanced_aac",     "high_quality_aac",  "archive_flac",
    "music_master_flac", "spoken_ogg",     "music_ogg",         "sharing_ogg",
    "elevator_wav",    "editing_wav",      "studio_wav",
};

// An empty bitrate leaves "-b:a" out, as for the FLAC and WAV rows. A sample rate of 0 means that
// the source decides, which is the case only for "Archive FLAC". The number before the format
// repeats the row's own position and has to follow when rows move.
constexpr std::array<AudioConvertPreset, 15> kPresets = {{
    {"Voice notes MP3", "libmp3lame", "96k", 44100, 1, 0, Format::mp3, false},
    {"Podcast MP3", "libmp3lame", "128k", 44100, 1, 1, Format::mp3, false},
    {"Music MP3", "libmp3lame", "192k", 44100, 2, 2, Format::mp3, false},
    {"Music MP3 (320 kbps)", "libmp3lame", "320k", 44100, 2, 3, Format::mp3, false},
    {"Spoken audio AAC", "aac", "96k", 44100, 1, 4, Format::aac, false},
    {"Balanced AAC", "aac", "128k", 44100, 2, 5, Format::aac, false},
    {"Higher-quality AAC", "aac", "192k", 48000, 2, 6, Format::aac, false},
    {"Archive FLAC", "flac", "", 0, 2, 7, Format::flac, false},
    {"Music master FLAC", "flac", "", 48000, 2, 8, Format::flac, false},
    {"Spoken audio OGG", "libvorbis", "96k", 44100, 1, 9, Format::ogg, false},
    {"Music OGG", "libvorbis", "160k", 44100, 2, 10, Format::ogg, false},
    {"Sharing OGG", "libvorbis", "128k", 44100, 2, 11, Format::ogg, false},
    {"Elevator WAV", "pcm_u8", "", 44100, 1, 12, Format::wav, true},
    {"Editing WAV", "pcm_s16le", "", 48000, 2, 13, Format::wav, false},
    {"Studio WAV", "pcm_s24le", "", 48000, 2, 14, Format::wav, false},
}};

// Without a muxer name ffmpeg picks the container from the output's extension.
struct FormatFacts {
  std::string_view name;
  std::string_view extension;
  std::string_view muxer;  // empty: no "-f"
};

// facts uses the enum's number as the index, so the rows must stand in the order of
// AudioOutputFormat.
constexpr std::array<FormatFacts, 5> kFormats = {{
    {"MP3", "mp3", ""},
    {"AAC", "aac", "adts"},
    {"FLAC", "flac", "flac"},
    {"OGG", "ogg", "ogg"},
    {"WAV", "wav", "wav"},
}};

// The index is not checked, so a format needs its own row in kFormats before it is used here.
const FormatFacts& facts(Format format) { return kFormats[static_cast<std::size_t>(format)]; }

constexpr const char* kNoneConvertedText =
    "None of the selected audio files could be converted. Check your files and try again.";

// The base is the picked folder for a file found by a scan, and the file's parent folder for a
// file picked directly.
struct AudioConvertItem {
  fs::path base;
  bool from_folder = false;
  fs::path input;
};

// The message names the folder the user picked, even when a folder deep below it could not be
// read.
std::string inspect_failure(const fs::path& picked, int error_number) {
  return "Failed to inspect input directory '" + text::path_to_text(picked) +
         "': " + platform::system_error_text(error_number);
}

// Every regular file with a video extension below `folder`, links followed; a folder already
// walked (device and inode) is not entered again, so link cycles end.
Result<void> collect_video_files(const fs::path& picked, const fs::path& folder,
                                 std::vector<fs::path>& found, std::set<platform::FileIdentity>& walked) {
  const platform::DirectoryListing listing = platform::list_directory(folder);
  if (!listing.is_ok()) {
    return make_error(inspect_failure(picked, listing.error_number));
  }
  for (const platform::DirectoryEntry& entry : listing.entries) {
    // One unreadable entry ends the whole walk with an error, so a plan never leaves out files
    // without saying so.
    if (entry.error_number != 0) {
      return make_error(inspect_failure(picked, entry.error_number));
    }
    const fs::path path = folder / entry.name;
    platform::FileKind kind = entry.kind;
    platform::FileIdentity key;
    // Links are resolved to what they point at, and folders need their identity for the walked
    // set. Other entries keep the kind from the listing, which saves a status call; their empty
    // key is never used.
    if (kind == platform::FileKind::symlink || kind == platform::FileKind::directory) {
      const platform::FileStatus status = platform::status_following(path);
      kind = status.kind;
      key = platform::identity_of(status);
    }
    if (kind == platform::FileKind::directory) {
      // insert reports false for an identity already in the set, so a folder reachable by two
      // paths gives its files once, under the path met first.
      if (walked.insert(key).second) {
        auto walked_below = collect_video_files(picked, path, found, walked);
        if (!walked_below) {
          return walked_below;
        }
      }
    } else if (kind == platform::FileKind::regular && has_video_extension(path)) {
      found.push_back(path);
    }
  }
  return {};
}

// A picked folder is searched twice, for audio by the shared scan and for videos by
// collect_video_files. A picked file that is neither, or is a special file, is dropped without an
// error; the plan fails only if nothing at all is left.
Result<std::vector<AudioConvertItem>> gather_items(const std::vector<fs::path>& picked) {
  std::vector<AudioConvertItem> items;
  for (const fs::path& input : picked) {
    runtime::stop_if_job_cancelled();
    if (platform::status_following(input).kind == platform::FileKind::directory) {
      auto scan = runtime::collect_input_files(
          input, runtime::InputKind::audio, runtime::kScanToolInputLimits);
      // The failure is tested first because the scan result is dereferenced right after it.
      if (scan.failure) {
        return make_error(scan.failure->message);
      }
      for (const fs::path& file : scan.scan->files) {
        items.push_back({.base = input, .from_folder = true, .input = file});
      }
      std::vector<fs::path> videos;
      std::set<platform::FileIdentity> walked;
      const platform::FileStatus root = platform::status_following(input);
      // The picked folder itself is entered first, so a link below it that leads back to it is not
      // followed.
      walked.insert(platform::identity_of(root));
      auto collected = collect_video_files(input, input, videos, walked);
      if (!collected) {
        return std::move(collected).take_error();
      }
      runtime::sort_in_path_order(videos);
      for (const fs::path& video : videos) {
        // A video is compared with everything gathered so far, including files from earlier picks,
        // so one that is already listed is not added a second time.
        const bool is_gathered =
            std::any_of(items.begin(), items.end(), [&](const AudioConvertItem& item) {
              return runtime::same_output_path(item.input, video);
            });
        if (!is_gathered) {
          items.push_back({.base = input, .from_folder = true, .input = video});
        }
      }
      continue;
    }
    const bool is_media = runtime::is_supported_input_file(input, runtime::InputKind::audio) ||
                          has_video_extension(input);
    if (is_media && !is_special_file(input)) {
      items.push_back({.base = input.parent_path(), .from_folder = false, .input = input});
    }
  }
  return items;
}

// What the probe beside ffmpeg found: the input's facts or its reason, and the length the
// written file must have.
struct SoundInput {
  // When the facts are a refusal, the length stays empty; it is also empty when it could not be
  // found.
  Result<MediaFacts> facts;
  std::optional<double> seconds;
};

// A file from a folder is named by its path below that folder, falling back to the bare file name
// when no such path exists. The plan uses only the stem of the result.
fs::path relative_name(const AudioConvertItem& item) {
  if (item.from_folder) {
    if (auto below = relative_below(item.input, item.base)) {
      return *below;
    }
  }
  return item.input.has_filename() ? item.input.filename() : item.input;
}

}  // namespace

// Nothing is returned for an empty or unknown id, so the caller chooses the fallback. Case is
// ignored: "Music_MP3" gives 2.
std::optional<std::uint8_t> audio_preset_index(std::string_view id) {
  if (id.empty()) {
    return std::nullopt;
  }
  const std::string lowered = text::ascii_lower(id);
  for (std::size_t index = 0; index < kPresetIds.size(); ++index) {
    if (kPresetIds[index] == lowered) {
      return static_cast<std::uint8_t>(index);
    }
  }
  return std::nullopt;
}

const AudioConvertPreset& audio_convert_preset(std::uint8_t index) {
  // An index past the end gives the last row instead of reading outside the table: 200 becomes 14.
  // audio_preset_id clamps the same way, so preset and id still belong together.
  return kPresets[std::min<std::size_t>(index, kPresets.size() - 1)];
}

std::string_view audio_preset_id(std::uint8_t index) {
  return kPresetIds[std::min<std::size_t>(index, kPresetIds.size() - 1)];
}

std::string_view audio_format_name(Format format) { return facts(format).name; }

std::string_view audio_format_extension(Format format) { return facts(format).extension; }

std::optional<std::string_view> audio_format_muxer(Format format) {
  const std::string_view muxer = facts(format).muxer;
  if (muxer.empty()) {
    return std::nullopt;
  }
  return muxer;
}

// For the "music_mp3" preset the list is "-y -i IN -vn -c:a libmp3lame -b:a 192k -ar 44100 -ac 2
// OUT". ffmpeg applies options to the file that follows them, so the encoding options must stand
// between the input and the output.
std::vector<std::string> build_audio_convert_args(const fs::path& input, const fs::path& output,
                                                  const AudioConvertPreset& preset,
                                                  int source_sample_rate) {
  // "-y" keeps ffmpeg from asking before it replaces a file, and "-vn" drops the picture of a
  // video as well as embedded cover art.
  std::vector<std::string> args = {"-y", "-i", media_path_arg(input), "-vn", "-c:a", preset.codec};
  if (*preset.bitrate != '\0') {
    args.insert(args.end(), {"-b:a", preset.bitrate});
  }
  // The source's rate is used only when the preset has none of its own; for the other presets the
  // caller may pass 0.
  if (preset.sample_rate != 0) {
    args.insert(args.end(), {"-ar", std::to_string(preset.sample_rate)});
  } else {
    const std::vector<std::string> rate = sample_rate_args(preset.codec, source_sample_rate);
    args.insert(args.end(), rate.begin(), rate.end());
  }
  if (preset.channels != 0) {
    args.insert(args.end(), {"-ac", std::to_string(preset.channels)});
  }
  // "-map_metadata -1" keeps the input's global tags from being copied into the output.
  if (preset.strip_metadata) {
    args.insert(args.end(), {"-map_metadata", "-1"});
  }
  if (auto muxer = audio_format_muxer(preset.format)) {
    args.insert(args.end(), {"-f", std::string(*muxer)});
  }
  args.push_back(media_path_arg(output));
  return args;
}

bool has_video_extension(const fs::path& path) {
  static constexpr std::array<std::string_view, 9> kVideo = {"mp4", "m4v", "mkv", "mov", "avi",
                                                              "mpg", "wmv", "webm", "mpeg"};
  const std::string extension = path.extension().string();
  // The extension includes its dot, so fewer than 2 bytes means there is none or only the dot. A
  // file called just ".mp4" has no extension for std::filesystem and gives false, while "Clip.MP4"
  // gives true.
  if (extension.size() < 2 || !text::is_valid_utf8(extension)) {
    return false;
  }
  const std::string lowered = text::ascii_lower(std::string_view(extension).substr(1));
  return std::find(kVideo.begin(), kVideo.end(), lowered) != kVideo.end();
}

namespace {

// An empty suffix is "-converted" in every mode; a new folder holds every output straight in it.
constexpr DestinationDefaults kAudioConvertDestination{
    .suffix = "-converted",
    .suffix_rule = SuffixRule::empty_is_default,
    .new_folder_name = "converted",
    .new_folder_use = NewFolderUse::in_picked_folder_flat,
    .no_folder_text = "Choose the folder where the converted audio files should be saved.",
    .is_root_input_folder = true};

// "preset": a preset id; an unknown one is the default preset.
constexpr auto kAudioConvertOptions = with_destination<kAudioConvertDestination>({
    {.key = "preset", .source = jobs::OptionSource::preset, .default_text = "music_mp3"},
});

}  // namespace

Result<AudioConvertOptions> read_audio_convert_options(const jobs::JobRequest& request) {
  if (request.tool_id != "audio_convert") {
    return make_error(kUnsupportedAudioToolStart + request.tool_id + "'.");
  }
  if (request.inputs.empty()) {
    return make_error(kNoAudioInputsText);
  }
  const jobs::JobOptions read = jobs::read_job_options(request, kAudioConvertOptions);
  if (auto checked = read.check(); !checked) {
    return std::move(checked).take_error();
  }
  AudioConvertOptions options;
  // The default is held in two places: a preset left out reads as "music_mp3" from the option
  // table, and an unknown id falls back to kDefaultAudioPreset. Change them together.
  options.preset = audio_preset_index(read.text("preset")).value_or(kDefaultAudioPreset);
  auto destination = read_destination(read, kAudioConvertDestination);
  if (!destination) {
    return std::move(destination).take_error();
  }
  options.destination = std::move(destination.value());
  options.inputs = request.inputs;
  return options;
}

// Planning settles every output path before anything is converted, and the first path that cannot
// be used refuses the whole plan. The output folder is checked before the inputs are searched, so
// a bad folder is reported without a long scan.
Result<AudioConvertPlan> plan_audio_convert(const AudioConvertOptions& options) {
  if (options.inputs.empty()) {
    return make_error(kNoAudioInputsText);
  }
  const Destination& destination = options.destination;
  if (auto folder = destination.check_output_folder(); !folder) {
    return std::move(folder).take_error();
  }
  auto gathered = gather_items(options.inputs);
  if (!gathered) {
    return std::move(gathered).take_error();
  }
  std::vector<AudioConvertItem> items = std::move(gathered.value());
  // Outputs are placed in this order, so it decides which of two files wanting the same name comes
  // first. Being stable, the sort keeps files with equal paths in the order they were picked.
  std::stable_sort(items.begin(), items.end(),
                   [](const AudioConvertItem& a, const AudioConvertItem& b) {
                     return runtime::path_order_less(a.input, b.input);
                   });
  if (items.empty()) {
    return make_error(kNoAudioFilesFoundText);
  }

  const AudioConvertPreset& preset = audio_convert_preset(options.preset);
  std::vector<fs::path> all_inputs;
  for (const AudioConvertItem& item : items) {
    all_inputs.push_back(item.input);
  }
  // The identities of all inputs are collected before the first output is placed, so each output
  // can be tested against every input and not just its own.
  const InputIdentities identities(all_inputs);
  std::string timestamp =
      destination.unique_names ? runtime::output_timestamp_text() : std::string();
  const std::string suffix = destination.name_suffix();

  AudioConvertPlan plan;
  plan.format = preset.format;
  runtime::PlannedOutputs placed;
  for (const AudioConvertItem& item : items) {
    const fs::path relative = relative_name(item);
    // "talk.wav" with the suffix "-converted" and an MP3 preset becomes "talk-converted.mp3". An
    // empty stem is replaced by "output", so the name never consists of suffix and extension
    // alone.
    const std::string stem =
        relative.stem().empty() ? std::string("output") : relative.stem().string();
    // The name is joined as text. Setting the extension through the path would cut a stem such as
    // "a.b" at its own dot.
    const fs::path name(stem + suffix + "." + std::string(audio_format_extension(preset.format)));
    Result<fs::path> wanted = destination.wanted_path(
        {.file = item.input, .picked_folder = item.base, .from_folder = item.from_folder}, name);
    if (!wanted) {
      return std::move(wanted).take_error();
    }
    // This is tested on the wanted path, before place_distinct_output can choose another name, so
    // an output aimed at its own input is refused with or without unique names.
    if (runtime::same_output_path(*wanted, item.input)) {
      return make_error(overwrites_input_text(*wanted));
    }
    fs::path output = place_distinct_output(*wanted, destination.unique_names, placed, timestamp,
                                            destination.unique_marker);
    // The final path is tested again, as it may differ from the wanted one and may belong to
    // another file of the same plan.
    auto spared = check_output_spares_inputs(output, identities);
    if (!spared) {
      return std::move(spared).take_error();
    }
    // The four lists are filled together and read by the same index, so an item must be added to
    // all of them or to none.
    plan.inputs.push_back(item.input);
    plan.outputs.push_back(std::move(output));
    plan.bases.push_back(item.base);
    plan.from_folder.push_back(item.from_folder);
  }
  plan.summary = "Convert " + std::to_string(plan.inputs.size()) + " audio file(s) to " +
                 std::string(audio_format_name(preset.format)) + " with preset " +
                 std::string(audio_preset_id(options.preset)) + ".";
  return plan;
}

std::string audio_convert_output_root(const AudioConvertOptions& options,
                                      const AudioConvertPlan& plan) {
  return options.destination.output_root(plan.inputs, plan.outputs, plan.bases, plan.from_folder);
}

void report_conversion_progress(const jobs::ProgressSink& sink, std::size_t completed,
                                std::size_t total, const std::string& name, double fraction) {
  // A caller may pass no sink, in which case nothing is built or sent.
  if (sink) {
    sink(media_file_progress("Converting " + name, completed, total, name, fraction));
  }
}

// The plan is made first and a refusal ends the job before any file is converted. After that
// run_media_batch drives the work, calling file_run with the index of a file to learn its
// arguments and checks.
jobs::RunResult run_audio_convert(const AudioConvertOptions& options,
                                  const jobs::JobContext& context) {
  if (context.is_cancelled()) {
    return jobs::cancelled_run_result(kTaskStoppedText);
  }
  auto planned = plan_audio_convert(options);
  if (!planned) {
    return jobs::failed_run_result(planned.error());
  }
  const AudioConvertPlan& plan = *planned;
  const AudioConvertPreset& preset = audio_convert_preset(options.preset);
  const MediaBatchPlan batch{
      .inputs = plan.inputs,
      .outputs = plan.outputs,
      .output_path = plan.outputs.empty() ? std::string() : text::path_to_text(plan.outputs[0]),
      .output_root = audio_convert_output_root(options, plan),
      .placing = options.destination.placing()};
  report_media_task_ready(context, "Getting your audio task ready.", plan.inputs.size());

  MediaBatchTool tool;
  report_files_with(tool, context.progress, report_conversion_progress);
  // Looked up once for all files. It may be empty, and the code below then goes on without the
  // early input check.
  const std::optional<fs::path> ffprobe = resolve_ffprobe();
  // The function refers to plan, preset and ffprobe in this frame, so the tool must not be used
  // after run_audio_convert has returned.
  tool.file_run = [&](std::size_t index) -> Result<MediaFileRun> {
    const fs::path& input = plan.inputs[index];
    // What the probe would refuse unread (a FIFO, a file gone since planning) never reaches
    // ffmpeg.
    if (auto file = ffprobe ? check_media_input_file(input) : ok_result(); !file) {
      return std::move(file).take_error();
    }
    // The arguments need nothing the input's probe tells, the check of the written file needs
    // its length: the probe (and the measuring of a length the header does not confirm) runs
    // beside ffmpeg, and its refusal stands for whatever the run did.
    const std::shared_future<SoundInput> found =
        std::async(std::launch::async, [ffprobe, input, cancel = context.cancel] {
          SoundInput sound{.facts = check_media_facts(ffprobe, input, true, false)};
          // The length is worked out from the facts, so a refused input skips this step.
          if (sound.facts) {
            sound.seconds = kept_streams_length(*sound.facts, input, ffprobe, true, false, cancel);
          }
          return sound;
        }).share();
    // A preset that keeps the source's rate needs it.
    const int source_rate =
        preset.sample_rate != 0
            ? 0
            : probe_audio_format(ffprobe, input).value_or(AudioFormat{}).sample_rate;
    return MediaFileRun{
        .args = build_audio_convert_args(input, plan.outputs[index], preset, source_rate),
        .check_input_after_failure = [found]() -> Result<void> {
          // get waits for the probe if it is still running. When the input itself was refused,
          // that reason explains more than ffmpeg's own failure.
          if (!found.get().facts) {
            return make_error(found.get().facts.error());
          }
          return ok_result();
        },
        .expected_once_written = [found, name = file_display_name(input)]()
            -> Result<ExpectedMedia> {
          // The same refusal counts after a run that wrote a file, so an output is not accepted
          // from an input the probe turned down.
          if (!found.get().facts) {
            return make_error(found.get().facts.error());
          }
          // The length may be empty here, when the probe could not settle one.
          return ExpectedMedia{
              .audio = true, .seconds = found.get().seconds, .audio_source = name};
        },
        .length_to_follow = [found] { return found.get().seconds; }};
  };
  tool.folder_failure_text = output_directory_failure_text;
  tool.none_done_text = kNoneConvertedText;

  jobs::RunResult result = run_media_batch(batch, tool, context);
  // Only a successful batch gets this wording; other results keep the batch's message. The message
  // counts the files really made, while the summary tells what was planned, so the two numbers can
  // differ.
  if (result.ok) {
    result.message = "Finished converting " + std::to_string(result.output_count) +
                     " audio file(s) to " + std::string(audio_format_name(preset.format)) + ".";
    result.summary = plan.summary;
  }
  return result;
}

const jobs::ToolEntry& audio_convert_tool() {
  // ffmpeg alone is listed, as the run can do without ffprobe. These tables are static, so
  // anything in the entry that points to them stays valid.
  static constexpr std::string_view kHelpers[] = {"ffmpeg"};
  static constexpr jobs::CliToolWords kWords[] = {{"audio", "convert"}};
  // Built on the first call and kept until the program ends, so the returned reference may be
  // held.
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<AudioConvertOptions, AudioConvertPlan>{
          .id = "audio_convert",
          .display_name = "Convert Audio Files",
          .helpers = kHelpers,
          .activity_kind = {.file_text = "audio_convert", .json_name = "AudioConvert"},
          .input_kind = runtime::InputKind::audio_and_video,
          .cli_words = kWords,
          .read_options = read_audio_convert_options,
          .plan = plan_audio_convert,
          .run = run_audio_convert,
          .options = kAudioConvertOptions,
      });
  return entry;
}

}  // namespace corvanthel::tools
