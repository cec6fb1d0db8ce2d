// "video_from_audio": options, probes, the visual sequence, naming, the command and the job.
#include "core/tools/media/video_from_audio.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "core/platform/file_status.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/text.hpp"
#include "core/tools/common/destination_options.hpp"
#include "core/tools/media/media_args.hpp"
#include "core/tools/media/media_batch.hpp"
#include "core/tools/media/media_probe.hpp"
#include "core/tools/common/tool_batch.hpp"
#include "core/tools/common/tool_paths.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoVisualInputsText = "Choose at least one image or visual folder.";
constexpr const char* kChooseVideosFolderText = "Choose the folder where the videos should be saved.";
constexpr const char* kNoneCreatedText =
    "None of the selected audio files could be turned into video. Check your files and try "
    "again.";
constexpr const char* kTooShortText = "The audio file is too short to show anything.";
constexpr const char* kUndecodableSoundText =
    "The sound in this file cannot be played: it is damaged or cut short.";

// An audio file this short gives no segments, which no command can render.
constexpr double kShortestAudioSeconds = 0.001;

double option_number(const jobs::JobOptions& read, std::string_view key, double fallback) {
  const std::optional<std::string> sent = read.sent_text(key);
  if (!sent) {
    return fallback;
  }
  return parse_video_from_audio_number(*sent).value_or(fallback);
}

// The shortest a picture or a clip is shown.
constexpr double kShortestShowingSeconds = 1.0;

double clamped_image_duration(double seconds) {
  if (!(seconds > 0)) {
    return 20;
  }
  return std::clamp(seconds, kShortestShowingSeconds, 600.0);
}

using AudioCandidate = PickedMediaFile;

// What a decoding pass over the first audio stream found.
struct DecodedSound {
  bool is_known = false;  // the pass ran to its end and reported where it got
  double seconds = 0;     // the sound that decodes; 0 when none does
};

// The pass's last "out_time_us": unknown when it cannot run, fails, is stopped or reports
// nothing.
DecodedSound decode_sound(const fs::path& audio, const runtime::CancelFlag& cancel) {
  constexpr std::string_view kKey = "out_time_us=";
  std::optional<std::int64_t> last_us;
  runtime::StreamSinks sinks;
  sinks.on_stdout_line = [&last_us, kKey](std::string_view line) {
    if (!text::starts_with(line, kKey)) {
      return;
    }
    // "N/A" until a sample has come out.
    const std::string_view digits = line.substr(kKey.size());
    std::int64_t value = 0;
    const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const bool is_number = read.ec == std::errc() && read.ptr == digits.data() + digits.size();
    last_us = is_number ? value : 0;
  };
  const runtime::HelperOutcome outcome = runtime::run_helper(
      "ffmpeg",
      {"-v", "error", "-nostats", "-i", media_path_arg(audio), "-map", "0:a:0", "-f", "null",
       "-progress", "pipe:1", "-"},
      cancel, sinks);
  if (!outcome.is_ok() || !last_us) {
    return {};
  }
  return {.is_known = true, .seconds = std::max<double>(*last_us, 0) / 1'000'000.0};
}

// The stated length of the first video stream in ffprobe's "[STREAM]" blocks, if any.
std::optional<double> picture_stream_seconds(std::string_view probe_output) {
  bool is_video = false;
  std::optional<double> seconds;
  for (std::string_view line : text::split_lines(probe_output)) {
    line = text::trim(line);
    if (line == "[STREAM]") {
      is_video = false;
      seconds.reset();
    } else if (line == "codec_type=video") {
      is_video = true;
    } else if (text::starts_with(line, "duration=")) {
      seconds = parse_strict_decimal(line.substr(9));
    } else if (line == "[/STREAM]" && is_video) {
      return seconds;
    }
  }
  return std::nullopt;
}

// Every picture is decoded once here: one that cannot be would hold its looped input
// without a frame until the run is stopped.
Result<std::vector<VisualSource>> gather_visuals(const std::vector<fs::path>& picked,
                                                 double image_duration,
                                                 const std::optional<fs::path>& ffprobe) {
  std::vector<VisualSource> sources;
  for (const fs::path& input : picked) {
    runtime::stop_if_job_cancelled();
    const bool is_picture = is_picture_file(input);
    if (!is_picture && !runtime::is_supported_input_file(input, runtime::InputKind::video)) {
      continue;
    }
    if (platform::status_following(input).kind != platform::FileKind::regular) {
      continue;
    }
    const bool is_taken = std::any_of(sources.begin(), sources.end(), [&](const VisualSource& s) {
      return runtime::same_output_path(s.path, input);
    });
    if (is_taken) {
      continue;
    }
    if (is_picture) {
      if (auto decodes = check_picture_decodes(
              ffprobe, input, "The picture '" + file_display_name(input) + "' cannot be read.");
          !decodes) {
        return std::move(decodes).take_error();
      }
      sources.push_back({.path = input, .duration_seconds = image_duration, .is_video = false});
      continue;
    }
    const Result<MediaFactsAnswer> answer = probe_media_facts_with(ffprobe, input, {}, {});
    if (!answer) {
      continue;
    }
    const MediaFacts& facts = answer->facts;
    if (facts.seconds && *facts.seconds > 0 && facts.streams.video) {
      // A clip whose sound outlasts its picture is as long as its picture, so that it repeats.
      double seconds = *facts.seconds;
      if (const auto picture = answer->output ? picture_stream_seconds(*answer->output)
                                              : std::nullopt;
          picture && *picture > 0) {
        seconds = std::min(seconds, *picture);
      }
      // A clip of a few frames is shown as long as the shortest picture, its last frame held:
      // a transition between showings a frame or two long never comes to an end.
      seconds = std::max(seconds, kShortestShowingSeconds);
      sources.push_back({.path = input, .duration_seconds = seconds, .is_video = true});
    }
  }
  return sources;
}

// The name below the picked folder, else the file's own name.
fs::path relative_name(const VideoFromAudioInput& audio) {
  if (audio.from_folder) {
    if (auto below = relative_below(audio.path, audio.base)) {
      return *below;
    }
  }
  return fs::path(file_display_name(audio.path));
}

std::string output_stem(const fs::path& relative) {
  const std::string stem = relative.filename().stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) {
    return "output";
  }
  return stem;
}

Result<fs::path> wanted_output(const Destination& destination, const VideoFromAudioInput& audio) {
  const fs::path name = output_stem(relative_name(audio)) + destination.name_suffix() + ".mp4";
  return destination.wanted_path(
      {.file = audio.path, .picked_folder = audio.base, .from_folder = audio.from_folder}, name);
}

std::string_view xfade_name(VideoFromAudioTransition transition) {
  switch (transition) {
    case VideoFromAudioTransition::fade:
      return "fade";
    case VideoFromAudioTransition::slide:
      return "slideleft";
    case VideoFromAudioTransition::wipe:
      return "wipeleft";
    case VideoFromAudioTransition::none:
      break;
  }
  return {};
}

// Every segment shows one and the same picture.
bool is_one_picture(const VisualSequence& sequence) {
  const std::vector<VisualSegment>& segments = sequence.segments;
  return !segments.empty() &&
         std::all_of(segments.begin(), segments.end(), [&](const VisualSegment& segment) {
           return !segment.is_video && segment.path == segments.front().path;
         });
}

// One input holding the picture for the whole audio in place of a segment per showing: every
// input costs ffmpeg its own decoder and filter chain.
VisualSequence rendered_sequence(const VisualSequence& sequence) {
  if (!is_one_picture(sequence) || sequence.segments.size() == 1) {
    return sequence;
  }
  return {.segments = {{.path = sequence.segments.front().path,
                        .length_seconds = sequence.audio_seconds,
                        .transition_seconds = 0,
                        .is_video = false}},
          .audio_seconds = sequence.audio_seconds};
}

// The picture of a sequence that shows only it, as one segment the length of the audio.
bool is_held_picture(const VisualSequence& rendered) {
  return rendered.segments.size() == 1 && !rendered.segments.front().is_video;
}

// The chain of a held picture: decoded, scaled and padded once, then the frame repeated. A
// looped input would decode and scale it again for every frame; the frames come out the same.
std::string held_picture_chain() {
  return text::replace_all(text::replace_all(kTimedFrameChain, "{i}", "0"), ",fps=30,",
                           ",loop=loop=-1:size=1,fps=30,");
}

// Input {i}'s chain. A clip's picture can end before its stated length (a clip whose sound
// outlasts it, a header that lies): its last frame is held, then cut at the segment's length,
// so that the picture lasts as long as the sound.
std::string segment_chain(const VisualSegment& segment, std::size_t index) {
  std::string chain = text::replace_all(kTimedFrameChain, "{i}", std::to_string(index));
  if (segment.is_video) {
    chain.insert(chain.rfind('['), ",tpad=stop_mode=clone:stop=-1,trim=duration=" +
                                       number_text(segment.length_seconds));
  }
  return chain;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) {
      text += separator;
    }
    text += part;
  }
  return text;
}

}  // namespace

VideoFromAudioTransition parse_video_from_audio_transition(std::string_view text) {
  const std::string lowered = text::ascii_lower(text);
  if (lowered == "fade") {
    return VideoFromAudioTransition::fade;
  }
  if (lowered == "slide") {
    return VideoFromAudioTransition::slide;
  }
  if (lowered == "wipe") {
    return VideoFromAudioTransition::wipe;
  }
  return VideoFromAudioTransition::none;
}

std::optional<double> parse_video_from_audio_number(std::string_view text) {
  if (auto value = parse_strict_decimal(text)) {
    return value;
  }
  std::string_view word = text;
  const bool is_negative = !word.empty() && word.front() == '-';
  if (!word.empty() && (word.front() == '-' || word.front() == '+')) {
    word.remove_prefix(1);
  }
  const std::string lowered = text::ascii_lower(word);
  if (lowered == "inf" || lowered == "infinity") {
    const double infinity = std::numeric_limits<double>::infinity();
    return is_negative ? -infinity : infinity;
  }
  if (lowered == "nan") {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return std::nullopt;
}

namespace {

// Into a folder unless asked otherwise, a new folder being that folder; a blank suffix is
// "-from-audio" in every mode.
constexpr DestinationDefaults kVideoFromAudioDestination{
    .mode = runtime::DestinationMode::output_directory,
    .suffix = "-from-audio",
    .new_folder_use = NewFolderUse::as_output_folder,
    .unique_marker = "from-audio",
    .no_folder_text = kChooseVideosFolderText};

// The two numbers through parse_video_from_audio_number (20 and 0.5 when absent or unreadable),
// "transition" through parse_video_from_audio_transition.
constexpr auto kVideoFromAudioOptions = with_destination<kVideoFromAudioDestination>({
    {.key = "image_duration_seconds"},
    {.key = "transition", .default_text = "none"},
    {.key = "transition_duration_seconds"},
});

}  // namespace

Result<VideoFromAudioOptions> read_video_from_audio_options(const jobs::JobRequest& request) {
  if (request.inputs.empty()) {
    return make_error(kNoAudioInputsText);
  }
  if (request.visual_inputs.empty()) {
    return make_error(kNoVisualInputsText);
  }
  const jobs::JobOptions read = jobs::read_job_options(request, kVideoFromAudioOptions);
  if (auto checked = read.check(); !checked) {
    return std::move(checked).take_error();
  }
  VideoFromAudioOptions options;
  options.audio_inputs = request.inputs;
  options.visual_inputs = request.visual_inputs;
  auto destination = read_destination(read, kVideoFromAudioDestination);
  if (!destination) {
    return std::move(destination).take_error();
  }
  options.destination = std::move(destination.value());
  options.image_duration_seconds =
      clamped_image_duration(option_number(read, "image_duration_seconds", 20));
  options.transition = parse_video_from_audio_transition(read.text("transition"));
  options.transition_duration_seconds = option_number(read, "transition_duration_seconds", 0.5);
  return options;
}

bool is_picture_file(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension.size() < 2 || !text::is_valid_utf8(extension)) {
    return false;
  }
  const std::string lowered = text::ascii_lower(std::string_view(extension).substr(1));
  return lowered == "png" || lowered == "jpg" || lowered == "jpeg" || lowered == "webp";
}

Result<VisualSequence> build_visual_sequence(const std::vector<VisualSource>& sources,
                                             VideoFromAudioTransition transition,
                                             double audio_seconds, double transition_seconds) {
  if (!(audio_seconds > 0)) {
    return make_error("Could not determine the audio length.");
  }
  if (sources.empty()) {
    return make_error("Choose at least one image or video.");
  }
  double total = 0;
  for (const VisualSource& source : sources) {
    total += source.duration_seconds > 0 ? source.duration_seconds : 0;
  }
  if (!(total > 0)) {
    return make_error("Could not determine how long the selected images and videos are.");
  }
  const bool has_transitions =
      transition != VideoFromAudioTransition::none && transition_seconds > 0;
  VisualSequence sequence{.segments = {}, .audio_seconds = audio_seconds};
  const double end_mark = audio_seconds - kShortestAudioSeconds;
  if (!(end_mark > 0)) {
    return sequence;
  }
  double covered = 0;
  std::size_t next = 0;
  do {
    const VisualSource& source = sources[next];
    const double duration = source.duration_seconds;
    if (!(duration > 0)) {
      return make_error("One of the selected images or videos has no usable length.");
    }
    double overlap = 0;
    if (has_transitions && !sequence.segments.empty()) {
      const double room = std::min(sequence.segments.back().length_seconds, duration) - 0.05;
      if (room > 0) {
        overlap = std::min(transition_seconds, room);
      }
    }
    const double remaining = audio_seconds - covered;
    double contribution = duration - overlap;
    double length = duration;
    if (remaining < contribution) {
      length = remaining + overlap;
      if (length < 0.05) {
        length = std::min(duration, remaining);
      }
      length = std::min(length, duration);
      contribution = length - overlap < 0 ? length : length - overlap;
    }
    sequence.segments.push_back({.path = source.path,
                                 .length_seconds = length,
                                 .transition_seconds = overlap,
                                 .is_video = source.is_video});
    covered += contribution;
    next = (next + 1) % sources.size();
  } while (covered < end_mark);
  return sequence;
}

namespace {

// Each candidate the probe finds long enough and holding sound joins the plan; the others
// are named with the reason they are passed over.
void accept_probed_audio(const std::vector<AudioCandidate>& candidates,
                         const std::optional<fs::path>& ffprobe, VideoFromAudioPlan& plan) {
  const runtime::CancelFlag unstopped;
  const runtime::CancelFlag* job_flag = runtime::current_job_cancel_flag();
  const runtime::CancelFlag& cancel = job_flag != nullptr ? *job_flag : unstopped;
  for (const AudioCandidate& candidate : candidates) {
    // The audio tools' own probe, whose reasons they give; a header that states no length
    // (a stream written without one) is measured as they measure it.
    const Result<MediaFacts> facts = check_media_facts(ffprobe, candidate.file, true, false);
    std::optional<double> length = facts ? facts->seconds : std::nullopt;
    if (facts && !length) {
      length = media_length_to_place(*facts, candidate.file, ffprobe, cancel);
    }
    std::string skip_reason;
    if (!facts) {
      skip_reason = facts.error();
    } else if (!length) {
      skip_reason = kDamagedMediaText;
    } else if (!(*length > kShortestAudioSeconds)) {
      skip_reason = kTooShortText;
    }
    if (!skip_reason.empty()) {
      plan.skipped_names.push_back(file_display_name(candidate.file));
      plan.skipped_reasons.push_back(std::move(skip_reason));
      continue;
    }
    plan.audio.push_back({.path = candidate.file,
                          .length_seconds = *length,
                          .is_length_confirmed = facts->is_length_confirmed,
                          .base = candidate.root,
                          .from_folder = candidate.from_folder,
                          .sound = facts->audio});
  }
}

// One output per accepted audio file, each checked to spare every file the plan reads, and
// the run's output root.
Result<void> name_video_outputs(const Destination& destination, VideoFromAudioPlan& plan) {
  std::vector<fs::path> audio_files;
  std::vector<fs::path> picked_folders;
  std::vector<bool> from_folder;
  for (const VideoFromAudioInput& audio : plan.audio) {
    audio_files.push_back(audio.path);
    picked_folders.push_back(audio.base);
    from_folder.push_back(audio.from_folder);
  }
  std::vector<fs::path> read_files = audio_files;
  for (const VisualSource& source : plan.sources) {
    read_files.push_back(source.path);
  }
  const InputIdentities identities(read_files);
  std::string timestamp;
  runtime::PlannedOutputs placed;
  for (const VideoFromAudioInput& audio : plan.audio) {
    auto wanted = wanted_output(destination, audio);
    if (!wanted) {
      return std::move(wanted).take_error();
    }
    if (runtime::same_output_path(*wanted, audio.path)) {
      return make_error(overwrites_input_text(*wanted));
    }
    fs::path output = place_distinct_output(*wanted, destination.unique_names, placed, timestamp,
                                            destination.unique_marker);
    if (auto spared = check_output_spares_inputs(output, identities); !spared) {
      return std::move(spared).take_error();
    }
    plan.outputs.push_back(std::move(output));
  }
  plan.output_root =
      destination.output_root(audio_files, plan.outputs, picked_folders, from_folder);
  return ok_result();
}

}  // namespace

Result<VideoFromAudioPlan> plan_video_from_audio(const VideoFromAudioOptions& options) {
  auto gathered = gather_picked_media(options.audio_inputs, runtime::InputKind::audio);
  if (!gathered) {
    return std::move(gathered).take_error();
  }
  std::vector<AudioCandidate> candidates = std::move(gathered.value());
  if (candidates.empty()) {
    return make_error(kNoAudioFilesFoundText);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const AudioCandidate& a, const AudioCandidate& b) {
                     return runtime::path_order_less(a.file, b.file);
                   });

  const std::optional<fs::path> ffprobe = resolve_ffprobe();
  VideoFromAudioPlan plan;
  accept_probed_audio(candidates, ffprobe, plan);
  if (plan.audio.empty()) {
    return make_error(media_none_done_text(
        "No readable audio files were found in the selected items.", plan.skipped_names,
        plan.skipped_reasons));
  }
  auto visuals = gather_visuals(options.visual_inputs, options.image_duration_seconds, ffprobe);
  if (!visuals) {
    return std::move(visuals).take_error();
  }
  plan.sources = std::move(visuals.value());
  if (plan.sources.empty()) {
    return make_error("No supported images or videos were found in the selected items.");
  }
  auto first = build_visual_sequence(plan.sources, options.transition,
                                     plan.audio.front().length_seconds,
                                     options.transition_duration_seconds);
  if (!first) {
    return std::move(first).take_error();
  }
  plan.first_sequence = std::move(first.value());

  if (auto named = name_video_outputs(options.destination, plan); !named) {
    return std::move(named).take_error();
  }
  plan.summary = "Create video for " + std::to_string(plan.audio.size()) + " audio input(s).";
  return plan;
}

std::vector<std::string> numbered_video_labels(std::size_t start, std::size_t end) {
  std::vector<std::string> labels;
  for (std::size_t i = start; i < end; ++i) {
    labels.push_back("[v" + std::to_string(i) + "]");
  }
  return labels;
}

VideoFromAudioGraph build_video_from_audio_graph(const VisualSequence& sequence,
                                                 VideoFromAudioTransition transition) {
  const VisualSequence rendered = rendered_sequence(sequence);
  const std::vector<VisualSegment>& segments = rendered.segments;
  const std::size_t count = segments.size();
  VideoFromAudioGraph graph{.graph = {}, .final_label = "v0"};
  if (is_held_picture(rendered)) {
    graph.graph = held_picture_chain();
    return graph;
  }
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < count; ++i) {
    parts.push_back(segment_chain(segments[i], i));
  }
  if (count > 1 && transition == VideoFromAudioTransition::none) {
    std::string join;
    for (const std::string& label : numbered_video_labels(0, count)) {
      join += label;
    }
    parts.push_back(join + "concat=n=" + std::to_string(count) + ":v=1:a=0[outv]");
    graph.final_label = "outv";
  } else if (count > 1) {
    std::string previous = "v0";
    double end_seconds = segments.front().length_seconds;
    for (std::size_t i = 1; i < count; ++i) {
      const VisualSegment& segment = segments[i];
      const double overlap = segment.transition_seconds;
      const std::string input = "[v" + std::to_string(i) + "]";
      std::string label = "av" + std::to_string(i);
      if (overlap > 0) {
        parts.push_back("[" + previous + "]" + input + "xfade=transition=" +
                        std::string(xfade_name(transition)) + ":duration=" +
                        number_text(overlap) + ":offset=" + number_text(end_seconds - overlap) +
                        "[" + label + "]");
        end_seconds += segment.length_seconds - overlap;
      } else {
        parts.push_back("[" + previous + "]" + input + "concat=n=2:v=1:a=0[" + label + "]");
        end_seconds += segment.length_seconds;
      }
      previous = std::move(label);
    }
    graph.final_label = previous;
  }
  if (count > 1) {
    // A join counts a segment of one frame as lasting none: the last frame is held to the
    // sound's end, where the output's length cuts it.
    std::string& last = parts.back();
    last.insert(last.rfind('['), ",tpad=stop_mode=clone:stop=-1");
  }
  graph.graph = joined(parts, ";");
  return graph;
}

std::vector<std::string> video_from_audio_args(const fs::path& audio, const fs::path& output,
                                               const VisualSequence& sequence,
                                               const VideoFromAudioGraph& graph,
                                               const std::vector<std::string>& graph_args,
                                               const AudioFormat& sound) {
  const VisualSequence rendered = rendered_sequence(sequence);
  std::vector<std::string> args = {"-y"};
  if (is_held_picture(rendered)) {
    // The graph repeats the one frame; the output's length ends it.
    args.insert(args.end(), {"-i", media_path_arg(rendered.segments.front().path)});
  } else {
    for (const VisualSegment& segment : rendered.segments) {
      if (!segment.is_video) {
        args.insert(args.end(), {"-loop", "1"});
      }
      args.insert(args.end(), {"-t", number_text(segment.length_seconds), "-i",
                               media_path_arg(segment.path)});
    }
  }
  args.insert(args.end(), {"-i", media_path_arg(audio)});
  args.insert(args.end(), graph_args.begin(), graph_args.end());
  args.insert(args.end(), {"-map", "[" + graph.final_label + "]", "-map",
                           std::to_string(rendered.segments.size()) + ":a:0", "-t",
                           number_text(sequence.audio_seconds), "-c:v", "libx264", "-crf", "20",
                           "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
                           "192k"});
  const std::vector<std::string> channels = channel_layout_args("aac", sound);
  args.insert(args.end(), channels.begin(), channels.end());
  args.insert(args.end(), {"-movflags", "+faststart", media_path_arg(output)});
  return args;
}

Result<FilterGraphArgs> video_from_audio_run_args(const fs::path& audio, const fs::path& output,
                                                  const VisualSequence& sequence,
                                                  VideoFromAudioTransition transition,
                                                  std::size_t limit, const AudioFormat& sound) {
  const VideoFromAudioGraph graph = build_video_from_audio_graph(sequence, transition);
  auto graph_args = filter_graph_args(graph.graph, limit);
  if (!graph_args) {
    return std::move(graph_args).take_error();
  }
  graph_args->args =
      video_from_audio_args(audio, output, sequence, graph, graph_args->args, sound);
  return graph_args;
}

float video_from_audio_progress(std::size_t index, std::size_t total) {
  const float files = static_cast<float>(std::max<std::size_t>(total, 1));
  const float progress = 0.2F + 0.75F * ((static_cast<float>(index) + 0.5F) / files);
  return std::min(progress, 1.0F);
}

namespace {

// One audio file's run: its length, the sequence laid out for it and the command; the graph
// script, if any, is kept in `current` until the next file or the end of the run.
Result<MediaFileRun> video_from_audio_file_run(const VideoFromAudioOptions& options,
                                               const VideoFromAudioPlan& plan, std::size_t index,
                                               const runtime::CancelFlag& cancel,
                                               std::optional<FilterGraphArgs>& current) {
  const VideoFromAudioInput& audio = plan.audio[index];
  // The header's length can be an estimate (a raw stream without an index) or a lie (a cut
  // file): unless the probe confirmed it, the video is as long as the sound that decodes, and
  // a file none of whose sound decodes is refused before anything is rendered.
  double audio_seconds = audio.length_seconds;
  if (!audio.is_length_confirmed) {
    const DecodedSound decoded = decode_sound(audio.path, cancel);
    if (decoded.is_known && !(decoded.seconds > 0)) {
      return make_error(kUndecodableSoundText);
    }
    if (decoded.is_known) {
      audio_seconds = trusted_media_length(audio.length_seconds, decoded.seconds)
                          .value_or(decoded.seconds);
    }
  }
  auto sequence = build_visual_sequence(plan.sources, options.transition, audio_seconds,
                                        options.transition_duration_seconds);
  if (!sequence) {
    return std::move(sequence).take_error();
  }
  if (sequence->segments.empty()) {
    return make_error(kTooShortText);
  }
  // Planning took regular files only; the job may have run a long while since.
  if (auto named = check_named_media_file(audio.path, "Audio input"); !named) {
    return std::move(named).take_error();
  }
  for (const VisualSegment& segment : sequence->segments) {
    if (auto named = check_named_media_file(segment.path, "Visual input"); !named) {
      return std::move(named).take_error();
    }
  }
  auto run_args = video_from_audio_run_args(audio.path, plan.outputs[index], *sequence,
                                            options.transition, kFilterGraphArgLimit,
                                            audio.sound);
  if (!run_args) {
    return std::move(run_args).take_error();
  }
  MediaFileRun run{.args = run_args->args,
                   .expected = {.audio = true,
                                .video = true,
                                .seconds = audio_seconds,
                                .is_each_stream_timed = true,
                                .audio_source = file_display_name(audio.path)}};
  current = std::move(run_args.value());
  return run;
}

}  // namespace

jobs::RunResult run_video_from_audio(const VideoFromAudioOptions& options,
                                     const jobs::JobContext& context) {
  if (context.is_cancelled()) {
    return jobs::cancelled_run_result(kTaskStoppedText);
  }
  auto planned = plan_video_from_audio(options);
  if (!planned) {
    return jobs::failed_run_result(planned.error());
  }
  const VideoFromAudioPlan& plan = *planned;
  const std::size_t total = plan.audio.size();
  context.report(jobs::progress_at("Creating " + std::to_string(total) + " video file(s)...", 0.2F));
  if (!plan.output_root.empty()) {
    std::error_code error;
    fs::create_directories(fs::path(plan.output_root), error);
    if (error) {
      return jobs::failed_run_result(kOutputDirectoryFailureStart + plan.output_root +
                                     "'. (" + error.message() + ")");
    }
  }

  std::vector<fs::path> inputs;
  for (const VideoFromAudioInput& audio : plan.audio) {
    inputs.push_back(audio.path);
  }
  const MediaBatchPlan batch{.inputs = inputs,
                             .outputs = plan.outputs,
                             .output_path = {},
                             .output_root = plan.output_root,
                             .placing = options.destination.placing()};
  std::optional<std::size_t> first_created;
  // Holds the current file's graph script, if any, until the next file or the end of the run.
  std::optional<FilterGraphArgs> current;
  MediaBatchTool tool;
  const auto opening = [](const MediaFileStep& step) {
    return jobs::progress_at("Creating video " + std::to_string(step.index + 1) + " of " +
                                 std::to_string(step.total) + "...",
                             video_from_audio_progress(step.index, step.total));
  };
  tool.report_open = [&](const MediaFileStep& step) { context.report(opening(step)); };
  // From the file's opening to the end of its share.
  tool.progress_span = [opening](const MediaFileStep& step) {
    MediaProgressSpan span{.opened = opening(step), .next = opening(step)};
    span.next.progress =
        std::max(span.opened.progress,
                 video_from_audio_progress(step.index, step.total) +
                     0.375F / static_cast<float>(std::max<std::size_t>(step.total, 1)));
    return span;
  };
  tool.report_done = [&](const MediaFileStep& step) {
    if (!first_created) {
      first_created = step.index;
    }
  };
  tool.file_run = [&](std::size_t index) -> Result<MediaFileRun> {
    current.reset();
    return video_from_audio_file_run(options, plan, index, context.cancel, current);
  };
  // A folder that cannot be made fails its file like a failed run.
  tool.folder_failure_text = [](const fs::path&, const fs::path&, const std::string&) {
    return std::string(kNoneCreatedText);
  };
  tool.none_done_text = kNoneCreatedText;

  jobs::RunResult result = run_media_batch(batch, tool, context);
  if (result.cancelled) {
    return jobs::cancelled_run_result(kTaskStoppedText);
  }
  // The files planning passed over come first, as they were picked first.
  result.skipped_file_names.insert(result.skipped_file_names.begin(), plan.skipped_names.begin(),
                                   plan.skipped_names.end());
  result.skipped_file_reasons.insert(result.skipped_file_reasons.begin(),
                                     plan.skipped_reasons.begin(), plan.skipped_reasons.end());
  if (!result.ok) {
    return result;
  }
  result.message = "Your new video file(s) have been saved successfully.";
  result.summary = "Created " + std::to_string(result.output_count) + " video file(s).";
  result.output_path = first_created ? text::path_to_text(plan.outputs[*first_created]) : "";
  result.file_bytes_before.clear();
  result.file_bytes_after.clear();
  return result;
}

const jobs::ToolEntry& video_from_audio_tool() {
  static constexpr std::string_view kHelpers[] = {"ffmpeg"};
  static constexpr jobs::CliToolWords kWords[] = {{"video", "from_audio"}};
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<VideoFromAudioOptions, VideoFromAudioPlan>{
          .id = "video_from_audio",
          .display_name = "Create Video From Audio",
          .helpers = kHelpers,
          .activity_kind = {.file_text = "video_from_audio", .json_name = "VideoFromAudio"},
          .input_kind = runtime::InputKind::audio,
          .has_visuals_role = true,
          .cli_words = kWords,
          .read_options = read_video_from_audio_options,
          .plan = plan_video_from_audio,
          .run = run_video_from_audio,
          .unusable_input_text = "Audio input '{}' does not exist.",
          .unusable_visual_text = "Visual input '{}' does not exist.",
          .options = kVideoFromAudioOptions,
      });
  return entry;
}

}  // namespace corvanthel::tools
