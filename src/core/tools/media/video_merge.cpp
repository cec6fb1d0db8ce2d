// Clip facts, options, the fast and standard combines and the "video_merge" job.
#include "core/tools/media/video_merge.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <future>
#include <string>
#include <system_error>

#include "core/platform/file_status.hpp"
#include "core/platform/files.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/text.hpp"
#include "core/tools/media/media_args.hpp"
#include "core/tools/media/media_batch.hpp"
#include "core/tools/media/media_probe.hpp"
#include "core/tools/common/tool_batch.hpp"
#include "core/tools/common/tool_paths.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

namespace {

// The entries asked for when details are read on their own, by probe_clip_details.
// read_clip_details has a branch for each name here, so an entry added to this list stays unread
// until it gets a branch there too.
constexpr std::string_view kClipDetailsEntries =
    "format=format_name:stream=codec_type,codec_name,width,height,r_frame_rate,channels,"
    "sample_rate,nb_frames";
// The details' entries the facts probe does not already ask for.
constexpr std::string_view kDetailsStreamEntries =
    "codec_name,width,height,r_frame_rate,nb_frames";
constexpr std::string_view kDetailsFormatEntries = "format_name";

constexpr const char* kTooFewClipsText = "Merge needs at least two video files.";

// Both the reason given in kCombinedOutput and the text run_video_merge compares a failed
// outcome's message with. The two uses must share this constant, or that comparison stops
// matching.
constexpr const char* kNotCreatedText = "Combined video was not created.";

// What both combines tell run_ffmpeg_creating to expect. Sound can be demanded even of silent
// clips: the fast combine refuses them and the standard one generates silence for them. No
// expected length is given.
const ExpectedMedia kCombinedOutput{.audio = true,
                                    .video = true,
                                    .seconds = {},
                                    .empty_reason = "The combined video came out empty.",
                                    .unwritten_reason = kNotCreatedText};
constexpr const char* kNoLengthsText =
    "Could not determine video lengths, so transitions could not be applied.";

// Text that is not a number, such as ffprobe's "N/A", becomes 0. The readers of these counts take
// 0 as unknown: check_fast_combine refuses it, and is_still_picture needs exactly 1.
std::int32_t read_count(std::string_view value) { return text::parse_signed_32(value).value_or(0); }

// The value after `prefix` when the line begins with it.
std::optional<std::string_view> value_after(std::string_view line, std::string_view prefix) {
  // The match is tied to the start of the line, so "width=" does not pick up a line such as
  // "coded_width=1920".
  if (!text::starts_with(line, prefix)) {
    return std::nullopt;
  }
  return line.substr(prefix.size());
}

// Every "{i}" is replaced, the input number and the label alike: with index 2, "[{i}:v]...[v{i}]"
// becomes "[2:v]...[v2]".
std::string replace_index(std::string_view chain_template, std::size_t index) {
  return text::replace_all(chain_template, "{i}", std::to_string(index));
}

// The chains written out here end in the label "[v{i}]", which the joins in build_combine_graph
// and walk_gaps read, and start their timestamps at zero with setpts. Unscaled keeps the clips'
// own size and so suits only clips that share one.
std::string_view video_chain_template(VideoChain chain) {
  switch (chain) {
    case VideoChain::unscaled:
      return "[{i}:v]format=yuv420p,setsar=1,setpts=PTS-STARTPTS[v{i}]";
    case VideoChain::timed:
      return kTimedFrameChain;
    case VideoChain::scaled:
      break;
  }
  // Reached for the scaled chain. The picture is fitted inside 1280x720 with its proportions kept,
  // then centred on bars: 640x480 grows to 960x720 and gets (1280-960)/2 = 160 pixels on each
  // side.
  return "[{i}:v]scale=1280:720:force_original_aspect_ratio=decrease,"
         "pad=1280:720:(ow-iw)/2:(oh-ih)/2,format=yuv420p,setsar=1,setpts=PTS-STARTPTS[v{i}]";
}

// `chain` with `pin` put before its final label "[{tail}]".
std::string with_pin(std::string chain, std::string_view pin) {
  // The search runs from the end because a chain also begins with a bracketed input label. The pin
  // brings its own leading comma: ",trim=..." put into "...setsar=1[v0]" gives
  // "...setsar=1,trim=...[v0]". A chain without any label comes back unchanged.
  const std::size_t label = chain.rfind('[');
  return label == std::string::npos ? chain : chain.insert(label, pin);
}

// A clip's video and sound both brought to its length, so that neither ends before the
// transition placed by it: the last frame held, silence added, then both cut there.
// A still picture's one frame is repeated at a steady rate first: its stated rate may be none.
std::string video_pin(double seconds, bool is_still) {
  // The order matters: tpad with stop=-1 repeats the last frame without end, and only the trim
  // after it gives the stream an end. For a still, fps sits between them so that trim counts
  // evenly timed frames.
  return std::string(",tpad=stop_mode=clone:stop=-1") + (is_still ? ",fps=30" : "") +
         ",trim=duration=" + number_text(seconds);
}

std::string sound_pin(double seconds) {
  // apad adds silence without end, so atrim has to follow it. Sound longer than the clip's length
  // is cut by the same atrim.
  return ",apad,atrim=duration=" + number_text(seconds);
}

// Gives each clip a sound labelled "[a{i}]", whether or not it has one of its own, so that the
// joins can pair every picture with a sound. An empty `silent_length` means the clip's own sound,
// brought to 48 kHz stereo float; a value means that many seconds of silence. In both cases
// asetpts stamps the samples by their count, from zero.
std::string sound_chain(std::size_t index, const std::optional<double>& silent_length) {
  const std::string i = std::to_string(index);
  if (!silent_length) {
    return "[" + i +
           ":a]aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo,"
           "asetpts=N/SR/TB[a" +
           i + "]";
  }
  // anullsrc reads no input and has no end of its own; atrim supplies the end. Its rate and layout
  // match those the real sounds are converted to.
  return "anullsrc=r=48000:cl=stereo,atrim=duration=" + number_text(*silent_length) +
         ",asetpts=N/SR/TB[a" + i + "]";
}

// The joins gap by gap; appends to `parts` and answers the final labels.
Result<CombineGraph> walk_gaps(const CombineGraphRequest& request, std::size_t count,
                               std::vector<std::string>& parts) {
  // The caller has already refused fewer than two clips. Every clip needs a known length here,
  // since each transition is placed by the length joined before it. The test is written as !(x >
  // 0) so that NaN is refused along with zero and negative lengths.
  const std::vector<double>& durations = request.durations;
  if (durations.size() < count || !(durations[0] > 0)) {
    return make_error(kNoLengthsText);
  }
  // The running length of everything joined so far, and the labels holding it. Each turn joins one
  // more clip to that result, not to the single clip before.
  double joined = durations[0];
  std::string video = "v0";
  std::string sound = "a0";
  for (std::size_t k = 1; k < count; ++k) {
    const double length = durations[k];
    if (!(length > 0)) {
      return make_error(kNoLengthsText);
    }
    // Gap k - 1 lies between clip k - 1 and clip k. A gap beyond `gap_count` or beyond the listed
    // transitions is a plain cut.
    const std::size_t gap = k - 1;
    const VideoMergeTransition transition =
        gap < request.gap_count && gap < request.transitions.size() ? request.transitions[gap]
                                                                     : VideoMergeTransition::none;
    const std::string clip = std::to_string(k);
    // A filter graph label can be read only once, so each join writes to new names and the next
    // join reads those: the join of clip 1 gives mv1 and ma1, that of clip 2 reads them and gives
    // mv2 and ma2.
    std::string new_video = "mv" + clip;
    std::string new_sound = "ma" + clip;
    if (transition == VideoMergeTransition::none) {
      // A cut overlaps nothing, so the whole length of the clip is added to the joined length.
      parts.push_back("[" + video + "][" + sound + "][v" + clip + "][a" + clip +
                      "]concat=n=2:v=1:a=1[" + new_video + "][" + new_sound + "]");
      joined += length;
    } else {
      // A gap without a listed duration gets one second.
      const float fade = gap < request.gap_durations.size() ? request.gap_durations[gap] : 1.0F;
      const double fade_seconds = fade;
      if (!(fade_seconds > 0)) {
        // Zero, a negative number or NaN is an error here and does not turn the transition into a
        // cut.
        return make_error("Transition length must be greater than 0 seconds.");
      }
      // The transition has to fit, with 0.05 s to spare, into both the new clip and everything
      // joined so far. A 1 s transition into a 1.02 s clip fails, as 0.97 is less than 1; into a
      // 1.1 s clip it passes with 1.05.
      if (std::min(joined, length) - 0.05 < fade_seconds) {
        return make_error(
            "A transition is longer than one of the selected videos. Shorten the transition or "
            "choose a longer clip.");
      }
      const std::string fade_text = number_text(fade);
      // The picture's overlap starts at the joined length less the transition. With clips of 5 s
      // and 4 s and a 1 s fade, xfade begins at 4 s and the result lasts 8 s. acrossfade takes no
      // offset: it overlaps the end of the first sound, which is why build_combine_graph pins each
      // clip's sound and picture to one length.
      parts.push_back("[" + video + "][v" + clip + "]xfade=transition=" +
                      std::string(transition_filter_name(transition)) + ":duration=" + fade_text +
                      ":offset=" + number_text(joined - fade_seconds) + "[" + new_video + "];[" +
                      sound + "][a" + clip + "]acrossfade=d=" + fade_text + "[" + new_sound +
                      "]");
      // The overlap is counted once, not twice. Leaving it out would place every later transition
      // too late.
      joined += length - fade_seconds;
    }
    video = std::move(new_video);
    sound = std::move(new_sound);
  }
  // The graph text stays empty here; build_combine_graph fills it in once all parts are gathered.
  return CombineGraph{.graph = {}, .video_label = video, .sound_label = sound};
}

// The length of the joined clips: every clip's, less each transition's overlap; none unless
// every clip's length is known.
std::optional<double> joined_length(const CombineGraphRequest& request, std::size_t count) {
  // The same sum as in walk_gaps, including the one second for a gap without a duration, so a
  // change to one belongs in the other. It serves only to tell ffmpeg's progress how long the
  // output will be: 5 s and 4 s with a 1 s fade give 8 s.
  double joined = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (k >= request.durations.size() || !(request.durations[k] > 0)) {
      return std::nullopt;
    }
    joined += request.durations[k];
    // For the first clip this wraps round to the largest value, which is defined for an unsigned
    // type. The k > 0 test comes first in the condition, so the wrapped value is not used.
    const std::size_t gap = k - 1;
    if (k > 0 && request.uses_transitions && gap < request.gap_count &&
        gap < request.transitions.size() &&
        request.transitions[gap] != VideoMergeTransition::none) {
      joined -= gap < request.gap_durations.size() ? request.gap_durations[gap] : 1.0F;
    }
  }
  return joined;
}

// A semicolon separates the chains of an ffmpeg filter graph. It goes before each part but the
// first, so none is left at the end.
std::string joined_with_semicolons(const std::vector<std::string>& parts) {
  std::string graph;
  for (const std::string& part : parts) {
    if (!graph.empty()) {
      graph += ';';
    }
    graph += part;
  }
  return graph;
}

// Clip 0 needs details and video; later clips also its width and height.
VideoChain choose_video_chain(const std::vector<ClipFacts>& clips, bool uses_transitions) {
  // xfade takes only inputs that agree in size, frame rate and time base, so transitions use the
  // timed chain whatever the clips look like.
  if (uses_transitions) {
    return VideoChain::timed;
  }
  std::optional<ClipDetails> first;
  for (const ClipFacts& clip : clips) {
    const std::optional<ClipDetails>& details = clip.details;
    if (!details || !details->has_video) {
      // A clip whose size is unknown cannot be shown to match the others, so all clips are scaled.
      return VideoChain::scaled;
    }
    if (!first) {
      // Each later clip is compared with the first, because concat refuses pictures of different
      // sizes. Three clips of 1920x1080 keep their size; if one of them is 1280x720, all three
      // take the scaled chain.
      first = details;
    } else if (details->width != first->width || details->height != first->height) {
      return VideoChain::scaled;
    }
  }
  return VideoChain::unscaled;
}

runtime::HelperOutcome failed(Error error) { return runtime::HelperOutcome::failed(error.text); }

}  // namespace

// Clip facts

ClipDetails read_clip_details(std::string_view output) {
  // The types are gathered in a pass of their own because ffprobe prints a stream's codec_name
  // before its codec_type: at a name line the type is not known yet. The second pass then gives
  // the n-th name the n-th type, so h264 and aac followed by their types in a two-stream file land
  // in the right fields.
  std::vector<std::string> stream_types;
  for (std::string_view raw : text::split_lines(output)) {
    if (auto type = value_after(text::trim(raw), "codec_type=")) {
      stream_types.emplace_back(*type);
    }
  }

  ClipDetails details;
  // Holds the type from the latest codec_type line. It serves the fields ffprobe prints after that
  // line, such as size, rate and channels, and keeps a video stream's values out of the sound
  // fields.
  std::string current_type;
  std::size_t names_seen = 0;
  for (std::string_view raw : text::split_lines(output)) {
    const std::string_view line = text::trim(raw);
    if (auto value = value_after(line, "format_name=")) {
      details.format_name = std::string(*value);
    } else if (auto type = value_after(line, "codec_type=")) {
      current_type = std::string(*type);
      // Once set, the flag stays set, whatever streams follow.
      details.has_video = details.has_video || current_type == "video";
      details.has_audio = details.has_audio || current_type == "audio";
    } else if (auto name = value_after(line, "codec_name=")) {
      const std::size_t k = names_seen++;
      // A name with no type at its position gets an empty type and is dropped. For each kind, the
      // first codec name found is the one kept.
      const std::string_view type =
          k < stream_types.size() ? std::string_view(stream_types[k]) : std::string_view();
      if (type == "video" && details.video_codec.empty()) {
        details.video_codec = std::string(*name);
      } else if (type == "audio" && details.audio_codec.empty()) {
        details.audio_codec = std::string(*name);
      }
    } else if (auto width = value_after(line, "width=")) {
      if (current_type == "video") {
        details.width = read_count(*width);
      }
    } else if (auto height = value_after(line, "height=")) {
      if (current_type == "video") {
        details.height = read_count(*height);
      }
    } else if (auto rate = value_after(line, "r_frame_rate=")) {
      if (current_type == "video" && details.frame_rate.empty()) {
        details.frame_rate = std::string(*rate);
      }
    } else if (auto frames = value_after(line, "nb_frames=")) {
      if (current_type == "video" && details.video_frames == 0) {
        // Zero means not read yet, so a stream whose count is missing does not keep a later video
        // stream from supplying one.
        details.video_frames = read_count(*frames);
      }
    } else if (auto channels = value_after(line, "channels=")) {
      if (current_type == "audio" && details.channels == 0) {
        details.channels = read_count(*channels);
      }
    } else if (auto sample_rate = value_after(line, "sample_rate=")) {
      if (current_type == "audio" && details.sample_rate == 0) {
        details.sample_rate = read_count(*sample_rate);
      }
    }
  }
  return details;
}

// The frame count alone is not enough, since ffprobe often has none for a picture and read_count
// then gives 0. The container name decides in that case: "image2", or a name such as "png_pipe".
bool is_still_picture(const ClipDetails& details) {
  return details.has_video &&
         (details.video_frames == 1 || details.format_name == "image2" ||
          text::ends_with(details.format_name, "_pipe"));
}

std::optional<ClipDetails> probe_clip_details(const std::optional<fs::path>& ffprobe,
                                              const fs::path& media) {
  // When ffprobe gives no answer the result is empty, which callers can tell from details whose
  // fields were merely not found.
  const auto output = query_clip_entries(ffprobe, media, kClipDetailsEntries);
  if (!output) {
    return std::nullopt;
  }
  return read_clip_details(*output);
}

Result<ClipFacts> probe_clip_facts(const std::optional<fs::path>& ffprobe, const fs::path& media) {
  // The details' entries are added to the facts' own question, and the answer is read again by
  // read_clip_details, so a clip needs no separate details probe.
  auto answer =
      probe_media_facts_with(ffprobe, media, kDetailsStreamEntries, kDetailsFormatEntries);
  if (!answer) {
    return std::move(answer).take_error();
  }
  ClipFacts clip{.facts = answer->facts, .details = {}};
  // Facts may come without the text they were read from. The details then stay empty, which rules
  // out the fast combine and, without transitions, leads to the scaled chain.
  if (answer->output) {
    clip.details = read_clip_details(*answer->output);
  }
  return clip;
}

// Options and plan

VideoMergeTransition parse_gap_transition(std::string_view piece) {
  // Blanks around the word and its case do not matter: " Fade " is a fade. An unknown or empty
  // word is a plain cut, not an error.
  const std::string word = text::ascii_lower(text::trim(piece));
  if (word == "fade") {
    return VideoMergeTransition::fade;
  }
  if (word == "dissolve") {
    return VideoMergeTransition::dissolve;
  }
  if (word == "slide") {
    return VideoMergeTransition::slide;
  }
  if (word == "wipe") {
    return VideoMergeTransition::wipe;
  }
  return VideoMergeTransition::none;
}

namespace {

// Empty pieces are kept, so a piece's position is its gap's number: "fade,,wipe" gives three
// pieces, the middle one empty. An empty value gives one empty piece. The pieces are views into
// `value`, which must outlive them.
std::vector<std::string_view> split_at_commas(std::string_view value) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) {
      pieces.push_back(value.substr(start));
      return pieces;
    }
    pieces.push_back(value.substr(start, comma - start));
    start = comma + 1;
  }
}

std::optional<float> read_float(std::string_view text) {
  // std::from_chars does not accept a leading plus sign, so it is taken off first.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  float value = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number has to be the whole text: "1.5" is read, "1.5s" counts as absent. Negative numbers
  // pass here and are refused by walk_gaps when their gap has a transition.
  if (text.empty() || read.ec != std::errc() || read.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// One entry per piece, unknown words included as cuts, so entry n belongs to gap n.
std::vector<VideoMergeTransition> parse_gap_transitions(std::string_view value) {
  std::vector<VideoMergeTransition> transitions;
  for (std::string_view piece : split_at_commas(value)) {
    transitions.push_back(parse_gap_transition(piece));
  }
  return transitions;
}

// A value without any number in it gives an empty list, which read_video_merge_options replaces
// with one second for every gap.
std::vector<float> parse_gap_durations(std::string_view value) {
  std::vector<float> durations;
  for (std::string_view piece : split_at_commas(value)) {
    if (auto seconds = read_float(text::trim(piece))) {
      durations.push_back(*seconds);
    }
  }
  return durations;
}

// The names are those of ffmpeg's xfade filter; slide and wipe both move to the left. A cut has no
// name there: walk_gaps joins it with concat and does not ask for one.
std::string_view transition_filter_name(VideoMergeTransition transition) {
  switch (transition) {
    case VideoMergeTransition::fade:
      return "fade";
    case VideoMergeTransition::dissolve:
      return "dissolve";
    case VideoMergeTransition::slide:
      return "slideleft";
    case VideoMergeTransition::wipe:
      return "wipeleft";
    case VideoMergeTransition::none:
      break;
  }
  return "";
}

namespace {

// Used by both the option reader and the planner, so the same mistake reads the same from either.
constexpr const char* kTooFewInputsText = "Choose at least two videos to combine.";
constexpr const char* kNoOutputText = "Choose where the combined video should be saved.";

// "prefer_stream_copy": copied streams (1) for every text but exactly "false".
constexpr jobs::OptionChoice kStreamCopyChoices[] = {{"true", 1}, {"false", 0}};

// "gap_transitions" and "gap_durations" through their parsers when sent.
constexpr auto kVideoMergeOptions = with_destination<kNamedOutputDestination>({
    {.key = "gap_transitions"},
    {.key = "gap_durations"},
    {.key = "prefer_stream_copy",
     .kind = jobs::OptionKind::choice,
     .choices = kStreamCopyChoices,
     .default_code = 1,
     .other_code = 1},
});

}  // namespace

Result<VideoMergeOptions> read_video_merge_options(const jobs::JobRequest& request) {
  // Besides telling the user, this keeps the inputs.size() - 1 below from wrapping round when no
  // input was sent.
  if (request.inputs.size() < 2) {
    return make_error(kTooFewInputsText);
  }
  if (!request.output) {
    return make_error(kNoOutputText);
  }
  const jobs::JobOptions read = jobs::read_job_options(request, kVideoMergeOptions);
  VideoMergeOptions options;
  options.output = *request.output;
  // An option that was not sent leaves the list empty, and gaps without an entry are plain cuts.
  if (const auto transitions = read.sent_text("gap_transitions")) {
    options.gap_transitions = parse_gap_transitions(*transitions);
  }
  if (const auto durations = read.sent_text("gap_durations")) {
    options.gap_durations = parse_gap_durations(*durations);
  }
  // Covers durations that were not sent as well as ones that held no number. Four inputs have
  // three gaps and get three entries of 1.0.
  if (options.gap_durations.empty()) {
    options.gap_durations.assign(request.inputs.size() - 1, 1.0F);
  }
  options.prefer_stream_copy = read.code("prefer_stream_copy") != 0;
  options.unique_marker = read.text("unique_substring");
  options.inputs = request.inputs;
  return options;
}

Result<VideoMergePlan> plan_video_merge(const VideoMergeOptions& options) {
  // The same checks as in read_video_merge_options, made again because run_video_merge plans
  // directly from the options it is given.
  const std::size_t count = options.inputs.size();
  if (count < 2) {
    return make_error(kTooFewInputsText);
  }
  if (options.output.empty()) {
    return make_error(kNoOutputText);
  }
  // Transitions listed beyond the last gap are ignored. Three clips have two gaps, so
  // "none,none,fade" counts as no transitions and leaves the fast combine possible. The bound also
  // keeps the search below inside the list.
  const std::size_t gaps = std::min(count - 1, options.gap_transitions.size());
  const bool uses_transitions =
      std::any_of(options.gap_transitions.begin(), options.gap_transitions.begin() + gaps,
                  [](VideoMergeTransition t) { return t != VideoMergeTransition::none; });
  VideoMergePlan plan;
  plan.inputs = options.inputs;
  plan.output = options.output;
  plan.uses_transitions = uses_transitions;
  plan.summary = "Combine " + std::to_string(count) +
                 (uses_transitions ? " videos with transitions." : " videos in order.");
  return plan;
}

// Fast combine

bool is_mp4_extension(std::string_view extension) {
  // Expects the extension without its dot.
  return extension.size() == 3 && text::ascii_iequals(extension, "mp4");
}

Result<void> check_fast_combine(const std::vector<fs::path>& inputs,
                                const std::vector<std::optional<ClipDetails>>& clips) {
  // Stream copy converts nothing, so every clip has to agree with the first in each property
  // compared below. The error text is more than a yes or no: combine_merge_clips shows it when it
  // turns to the standard combine.
  if (inputs.size() < 2) {
    return make_error(kTooFewClipsText);
  }
  std::optional<ClipDetails> reference;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string path_text = text::path_to_text(inputs[i]);
    // An input without an entry in `clips` is treated like one that could not be read.
    const std::optional<ClipDetails> details = i < clips.size() ? clips[i] : std::nullopt;
    if (!details) {
      return make_error("Could not read '" + path_text +
                        "' to check whether fast combine is possible.");
    }
    if (!details->has_video || !details->has_audio) {
      return make_error("Every clip needs both video and sound for fast combine.");
    }
    // Unread fields are refused before any comparison. Otherwise two clips with the same field
    // missing would compare as equal.
    if (details->video_codec.empty() || details->width < 1 || details->height < 1 ||
        details->frame_rate.empty() || details->audio_codec.empty() || details->channels < 1 ||
        details->sample_rate < 1) {
      return make_error("Could not read enough details from '" + path_text +
                        "' for fast combine.");
    }
    if (!reference) {
      // The first clip becomes the reference only after passing the completeness checks above, so
      // the later comparisons are made against known values.
      reference = details;
      continue;
    }
    // Clips are counted from 1 in the messages: index 1 is "Clip 2".
    const std::string clip = "Clip " + std::to_string(i + 1);
    if (details->format_name != reference->format_name) {
      return make_error(clip + " uses a different container format.");
    }
    if (details->video_codec != reference->video_codec) {
      return make_error(clip + " uses a different video codec.");
    }
    if (details->width != reference->width || details->height != reference->height) {
      return make_error(clip + " has a different resolution.");
    }
    // The rates are compared as ffprobe's text, not as numbers, so "30/1" and "30000/1001" differ.
    if (details->frame_rate != reference->frame_rate) {
      return make_error(clip + " has a different frame rate.");
    }
    if (details->audio_codec != reference->audio_codec) {
      return make_error(clip + " uses different sound settings.");
    }
    if (details->channels != reference->channels) {
      return make_error(clip + " uses a different number of sound channels.");
    }
    if (details->sample_rate != reference->sample_rate) {
      return make_error(clip + " uses a different sound sample rate.");
    }
  }
  return {};
}

std::optional<std::string> concat_list_text(const std::vector<fs::path>& inputs) {
  std::string list;
  for (const fs::path& input : inputs) {
    const std::string path = media_path_arg(input);
    // The list holds one file to a line, and a line break inside a path would split its entry.
    // Such a path yields no list at all, and run_fast_combine reports a failure.
    if (path.find_first_of("\r\n") != std::string::npos) {
      return std::nullopt;
    }
    // Inside single quotes the list format has no escape, so each apostrophe closes the quote, is
    // written escaped, and opens it again: it's.mp4 is written as 'it'\''s.mp4'.
    list += "file '" + text::replace_all(path, "'", "'\\''") + "'\n";
  }
  return list;
}

std::vector<std::string> fast_combine_args(const fs::path& list, const fs::path& output) {
  // "-safe 0" is needed because the concat reader otherwise refuses absolute paths and names with
  // unusual characters. "-c copy" passes the streams on without encoding them again.
  std::vector<std::string> args = {"-y", "-f",   "concat", "-safe", "0", "-i", media_path_arg(list),
                                   "-c", "copy"};
  const std::string extension = output.extension().string();
  // The extension comes with its dot, which substr(1) drops; the empty case is tested first
  // because there is nothing to drop then. The faststart flag moves the MP4 index to the front, so
  // playback can begin before the whole file is loaded.
  if (!extension.empty() && is_mp4_extension(std::string_view(extension).substr(1))) {
    args.insert(args.end(), {"-movflags", "+faststart"});
  }
  args.push_back(media_path_arg(output));
  return args;
}

runtime::HelperOutcome run_fast_combine(const std::vector<fs::path>& inputs, const fs::path& output,
                                        const runtime::CancelFlag& cancel,
                                        const FfmpegProgress& progress) {
  // The list file is written beside the output, so an output path without a folder fails here. The
  // caller then falls back to the standard combine.
  const fs::path folder = output.parent_path();
  if (folder.empty()) {
    return runtime::HelperOutcome::failed("Could not decide where to save the merged video file.");
  }
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    return runtime::HelperOutcome::failed(kOutputDirectoryFailureStart +
                                          text::path_to_text(folder) + "'.");
  }
  const fs::path list = folder / kConcatListName;
  const std::optional<std::string> list_text = concat_list_text(inputs);
  // The write is tried only when there is a list text. A path that cannot be listed and a failed
  // write give the same message.
  if (!list_text || !platform::write_file_atomically(list, *list_text)) {
    return runtime::HelperOutcome::failed("Could not write the concat list file at '" +
                                          text::path_to_text(list) + "'.");
  }
  runtime::HelperOutcome outcome = run_ffmpeg_creating(output, fast_combine_args(list, output),
                                                       cancel, kCombinedOutput, progress);
  // ffmpeg reads the list while it runs, so it is removed only afterwards, whatever the outcome. A
  // failure to remove it does not change the result.
  fs::remove(list, error);
  return outcome;
}

// Standard combine

Result<CombineGraph> build_combine_graph(const CombineGraphRequest& request) {
  // `silent_lengths` sets the number of clips: it holds one entry for each, an empty one where the
  // clip has its own sound. The other lists may be shorter and are checked by index before use.
  const std::size_t count = request.silent_lengths.size();
  if (count < 2) {
    return make_error(kTooFewClipsText);
  }
  std::vector<std::string> parts;
  const std::string_view chain = video_chain_template(request.chain);
  for (std::size_t i = 0; i < count; ++i) {
    std::string video = replace_index(chain, i);
    std::string sound = sound_chain(i, request.silent_lengths[i]);
    // Transitions are placed by each clip's length, which its streams may not share; a still
    // picture's one frame is held for its length.
    const bool is_still = i < request.stills.size() && request.stills[i];
    // Without transitions a moving clip is left at its natural length, since concat simply puts
    // one after another. A clip of unknown length is not pinned either.
    if ((request.uses_transitions || is_still) && i < request.durations.size() &&
        request.durations[i] > 0) {
      video = with_pin(std::move(video), video_pin(request.durations[i], is_still));
      // Generated silence is already cut to the clip's length by sound_chain, so only real sound
      // needs the pin.
      if (!request.silent_lengths[i]) {
        sound = with_pin(std::move(sound), sound_pin(request.durations[i]));
      }
    }
    parts.push_back(std::move(video));
    parts.push_back(std::move(sound));
  }
  CombineGraph graph;
  if (request.uses_transitions) {
    // walk_gaps adds its joins to the same `parts` the clips' chains are in, so the text can be
    // put together only after it returns.
    auto walked = walk_gaps(request, count, parts);
    if (!walked) {
      return std::move(walked).take_error();
    }
    graph = std::move(*walked);
  } else {
    std::string join;
    for (std::size_t i = 0; i < count; ++i) {
      // concat expects its inputs clip by clip, the picture before the sound: [v0][a0][v1][a1]. In
      // any other order the streams would not match v=1:a=1.
      join += "[v" + std::to_string(i) + "][a" + std::to_string(i) + "]";
    }
    parts.push_back(join + "concat=n=" + std::to_string(count) + ":v=1:a=1[outv][outa]");
    graph.video_label = "outv";
    graph.sound_label = "outa";
  }
  // Set last because the graph returned by walk_gaps carries labels but no text.
  graph.graph = joined_with_semicolons(parts);
  return graph;
}

std::vector<std::string> standard_combine_args(const std::vector<fs::path>& inputs,
                                               const CombineGraph& graph,
                                               const std::vector<std::string>& graph_args,
                                               const fs::path& output) {
  std::vector<std::string> args = {"-y"};
  // ffmpeg numbers its inputs in the order given, and the graph refers to them as [0:v], [1:v] and
  // so on. The order here therefore has to be that of the lists the graph was built from.
  for (const fs::path& input : inputs) {
    args.insert(args.end(), {"-i", media_path_arg(input)});
  }
  args.insert(args.end(), graph_args.begin(), graph_args.end());
  // Clips of different frame rates leave the joined stream without a rate; a constant-rate
  // output would then repeat frames at a million per second, without end.
  args.insert(args.end(), {"-map", "[" + graph.video_label + "]", "-map",
                           "[" + graph.sound_label + "]", "-fps_mode", "vfr", "-c:v", "libx264",
                           "-crf", "20",
                           "-preset", "veryfast", "-c:a", "aac", "-b:a", "192k", "-movflags",
                           "+faststart", media_path_arg(output)});
  return args;
}

runtime::HelperOutcome run_standard_combine(const std::vector<fs::path>& inputs,
                                            const std::vector<ClipFacts>& probed,
                                            const std::vector<double>& durations,
                                            const std::vector<VideoMergeTransition>& transitions,
                                            const std::vector<float>& gap_durations,
                                            std::size_t gap_count, bool uses_transitions,
                                            const fs::path& output,
                                            const runtime::CancelFlag& cancel,
                                            FfmpegProgress progress) {
  if (inputs.size() < 2) {
    return runtime::HelperOutcome::failed(kTooFewClipsText);
  }
  // A clip without an entry is one nothing could be learnt of.
  std::vector<ClipFacts> clips = probed;
  // Fills up a short list with empty facts and cuts a long one, so that clips[i] exists for every
  // input below.
  clips.resize(inputs.size());
  CombineGraphRequest request{.chain = choose_video_chain(clips, uses_transitions),
                              .silent_lengths = {},
                              .durations = durations,
                              .transitions = transitions,
                              .gap_durations = gap_durations,
                              .gap_count = gap_count,
                              .uses_transitions = uses_transitions};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    request.stills.push_back(clips[i].details && is_still_picture(*clips[i].details));
    // A clip that is not known to have sound gets silence instead of its own stream, because
    // naming a missing stream in the graph would make ffmpeg fail.
    if (clips[i].details && clips[i].details->has_audio) {
      request.silent_lengths.emplace_back();
      continue;
    }
    std::optional<double> length;
    // The length worked out by the caller comes before the one stated in the header. A zero in
    // `durations` stands for unknown and leads to the header's.
    if (i < durations.size() && durations[i] > 0) {
      length = durations[i];
    } else {
      length = clips[i].facts.seconds;
    }
    // The generated silence would have no end without a length, so the combine stops here and
    // names the clip.
    if (!length || !(*length > 0)) {
      return runtime::HelperOutcome::failed(
          "Could not determine video length for a clip without sound ('" +
          text::path_to_text(inputs[i]) + "').");
    }
    request.silent_lengths.push_back(length);
  }
  auto graph = build_combine_graph(request);
  if (!graph) {
    return failed(std::move(graph).take_error());
  }
  // Held until ffmpeg has ended: a long graph may be passed as a script file, which must outlive
  // the run.
  auto graph_args = filter_graph_args(graph->graph);
  if (!graph_args) {
    return failed(std::move(graph_args).take_error());
  }
  // The sum is made once and kept by value in the callback. `progress` is this function's own
  // copy, so the caller's stays as it was.
  progress.seconds = [joined = joined_length(request, inputs.size())] { return joined; };
  return run_ffmpeg_creating(output, standard_combine_args(inputs, *graph, graph_args->args, output),
                             cancel, kCombinedOutput, progress);
}

// The job

namespace {

jobs::JobProgress merge_progress(std::string message, float progress, std::size_t completed,
                                 std::size_t total) {
  jobs::JobProgress update;
  update.message = std::move(message);
  update.progress = progress;
  update.completed_files = clamp_u32(completed);
  update.total_files = clamp_u32(total);
  return update;
}

jobs::RunResult stopped() { return jobs::cancelled_run_result(kTaskStoppedText); }

constexpr const char* kCombiningText = "Combining videos...";

// Each clip's length: its header's where the facts confirm it, else measured, and the measured
// one kept where the header says otherwise.
std::vector<double> clip_lengths(const std::optional<fs::path>& ffprobe,
                                 const std::vector<fs::path>& inputs,
                                 const std::vector<ClipFacts>& clips,
                                 const runtime::CancelFlag& cancel) {
  // One entry per input, in order, with 0.0 where no length could be found; the readers of the
  // list test for more than zero. `clips` must hold an entry for every input, as the one from
  // probe_merge_clips does.
  std::vector<double> lengths;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const MediaFacts& facts = clips[i].facts;
    lengths.push_back(
        trusted_media_length(facts.seconds,
                             media_length_to_place(facts, inputs[i], ffprobe, cancel))
            .value_or(0.0));
  }
  return lengths;
}

constexpr const char* kNotCombinedText = "Could not combine the selected videos.";

// One probe per clip, a few at a time (each is mostly ffprobe's start); the first clip in order
// that ffprobe cannot read or that holds no video, named.
Result<std::vector<ClipFacts>> probe_merge_clips(const std::optional<fs::path>& ffprobe,
                                                 const std::vector<fs::path>& inputs) {
  // Each group is finished before the next starts: ten clips run as four, four and two.
  constexpr std::size_t kProbesAtOnce = 4;
  std::vector<ClipFacts> clips;
  for (std::size_t first = 0; first < inputs.size(); first += kProbesAtOnce) {
    std::vector<std::future<Result<ClipFacts>>> probes;
    for (std::size_t i = first; i < std::min(inputs.size(), first + kProbesAtOnce); ++i) {
      // The lambda holds a reference to the list's element, not to the loop's counter, which moves
      // on while the probe runs. Both references outlive the probes, even on an early return,
      // because a future from std::async waits for its task when destroyed.
      probes.push_back(std::async(std::launch::async, [&ffprobe, &input = inputs[i]] {
        return probe_clip_facts(ffprobe, input);
      }));
    }
    // The results are taken in the clips' order, whichever probe ends first, so the clip named in
    // an error does not depend on timing.
    for (std::size_t i = first; i < first + probes.size(); ++i) {
      auto clip = probes[i - first].get();
      const std::string name = "'" + file_display_name(inputs[i]) + "'";
      // Neither sound nor picture counts as not being a media file. A file with sound alone passes
      // this test and gets the more exact message below.
      if (!clip || (!clip->facts.streams.audio && !clip->facts.streams.video)) {
        return make_error(std::string(kNotCombinedText) + " " + name +
                          " is damaged or not a media file.");
      }
      if (!clip->facts.streams.video) {
        return make_error(std::string(kNotCombinedText) + " " + name + " has no video track.");
      }
      clips.push_back(std::move(*clip));
    }
  }
  return clips;
}

std::vector<std::optional<ClipDetails>> details_of(const std::vector<ClipFacts>& clips) {
  std::vector<std::optional<ClipDetails>> details;
  for (const ClipFacts& clip : clips) {
    // Empty details are kept in their place, so that the indices still match the inputs in
    // check_fast_combine.
    details.push_back(clip.details);
  }
  return details;
}

// What the combining came to: stopped, or the standard combine's outcome where it ran (none
// when the fast combine made the file).
struct CombineRun {
  // Set only when the fast combine is cancelled. A stop during the standard combine is seen by
  // run_video_merge, which asks the context again before reading the outcome.
  bool is_stopped = false;
  std::optional<runtime::HelperOutcome> standard_outcome;
  // The name the combined file took: another than the planned one where that was taken
  // meanwhile; empty when nothing was written.
  fs::path placed;
};

// The fast combine where it is asked for and the clips allow it, else (and after it fails)
// the standard one.
CombineRun combine_merge_clips(const VideoMergeOptions& options, const VideoMergePlan& plan,
                               const std::vector<ClipFacts>& clips,
                               const std::optional<fs::path>& ffprobe,
                               const jobs::JobContext& context) {
  const std::size_t count = plan.inputs.size();
  // One step for each clip and one for the finish: three clips make four steps.
  const std::size_t steps = count + 1;
  // ffmpeg's own progress moves the bar from the fallback's report to near the end.
  const auto follow = [&](std::function<std::optional<double>()> seconds) {
    return follow_progress_between(
        {.opened = merge_progress(kCombiningText, 0.2F, 1, steps),
         .next = merge_progress(kCombiningText, 0.95F, 1, steps)},
        std::move(seconds), [&context](const jobs::JobProgress& update) { context.report(update); });
  };
  // The lengths matter only to the standard combine, so the fast path never waits for them.
  const auto standard = [&](bool uses_transitions) {
    // No length source is passed to `follow` here, since run_standard_combine sets its own from
    // the joined clips.
    return run_standard_combine(plan.inputs, clips,
                                clip_lengths(ffprobe, plan.inputs, clips, context.cancel),
                                options.gap_transitions, options.gap_durations, count - 1,
                                uses_transitions, plan.output, context.cancel, follow({}));
  };
  CombineRun run;
  // A transition mixes the frames of two clips, which needs encoding, so it rules out stream copy
  // even where that is preferred.
  if (options.prefer_stream_copy && !plan.uses_transitions) {
    if (auto eligible = check_fast_combine(plan.inputs, details_of(clips)); !eligible) {
      context.report(merge_progress(
          "Clips differ; combining with standard processing. " + eligible.error(), 0.2F, 1,
          steps));
      run.standard_outcome = standard(false);
    } else {
      // Stream copy keeps each clip's stated length.
      const runtime::HelperOutcome fast =
          run_fast_combine(plan.inputs, plan.output, context.cancel, follow([&clips] {
                             // One clip without a stated length makes the total unknown, and it
                             // stays unknown for the clips after it: 5 s, none, 4 s gives none,
                             // not 9 s.
                             std::optional<double> total = 0.0;
                             for (const ClipFacts& clip : clips) {
                               total = clip.facts.seconds && total
                                           ? std::optional(*total + *clip.facts.seconds)
                                           : std::nullopt;
                             }
                             return total;
                           }));
      // Tested before failure, so that stopping the job does not start the standard combine.
      if (fast.is_cancelled()) {
        run.is_stopped = true;
        return run;
      }
      if (fast.is_failed()) {
        // Sets the bar back to 0.2, from where the standard combine's own progress moves it again.
        context.report(merge_progress("Fast combine failed; combining with standard processing.",
                                      0.2F, 1, steps));
        run.standard_outcome = standard(false);
      } else {
        // `standard_outcome` stays empty here, which run_video_merge reads as a file made by the
        // fast combine.
        run.placed = fast.placed;
      }
    }
  } else {
    run.standard_outcome = standard(plan.uses_transitions);
  }
  if (run.standard_outcome) {
    run.placed = run.standard_outcome->placed;
  }
  return run;
}

// `output` is passed beside the plan because the finished file may carry another name than
// plan.output. Its size is read from the name it really took.
jobs::RunResult merged_video_result(const VideoMergePlan& plan, const fs::path& output,
                                    const fs::path& folder, std::int64_t bytes_before) {
  jobs::RunResult result;
  result.ok = true;
  result.message = "Your merged video has been saved successfully.";
  result.summary = "Finished. Combined the selected videos into one file.";
  result.output_path = text::path_to_text(output);
  result.output_root = folder.empty() ? std::string() : text::path_to_text(folder);
  result.output_count = 1;
  result.files_discovered = 0;
  result.bytes_before = bytes_before;
  result.bytes_after = static_cast<std::int64_t>(runtime::file_size_or_zero(output));
  for (const fs::path& input : plan.inputs) {
    if (input.has_filename()) {
      result.file_names.push_back(text::path_to_text(input.filename()));
    }
  }
  return result;
}

}  // namespace

jobs::RunResult run_video_merge(const VideoMergeOptions& options, const jobs::JobContext& context) {
  if (context.is_cancelled()) {
    return stopped();
  }
  // The free name is chosen on a copy before planning, so the plan and everything after it use
  // that name while the caller's options stay unchanged.
  VideoMergeOptions placed = options;
  placed.output = runtime::make_unique_output_path(
      options.output, {}, runtime::output_timestamp_text(), options.unique_marker);
  auto planned = plan_video_merge(placed);
  if (!planned) {
    return jobs::failed_run_result(planned.error());
  }
  const VideoMergePlan& plan = *planned;
  const std::size_t count = plan.inputs.size();
  const std::size_t steps = count + 1;
  // Every input is checked before a folder is created or a probe started, so a bad name leaves
  // nothing behind.
  for (const fs::path& input : plan.inputs) {
    if (auto named = check_named_media_file(input, "Video input"); !named) {
      return jobs::failed_run_result(named.error());
    }
  }

  std::int64_t bytes_before = 0;
  for (const fs::path& input : plan.inputs) {
    bytes_before += static_cast<std::int64_t>(runtime::file_size_or_zero(input));
  }
  context.report(merge_progress(kVideoTaskReadyText, 0.05F, 0, steps));

  const fs::path folder = plan.output.parent_path();
  // An output path without a folder skips this step.
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
      return jobs::failed_run_result(kOutputDirectoryFailureStart +
                                     text::path_to_text(folder) + "' for merge output.");
    }
  }
  // Located once here, then handed to the probes and to the measuring of lengths.
  const std::optional<fs::path> ffprobe = resolve_ffprobe();
  auto probed = probe_merge_clips(ffprobe, plan.inputs);
  if (!probed) {
    return jobs::failed_run_result(probed.error());
  }
  const std::vector<ClipFacts>& clips = *probed;

  // The options supply the transitions and the stream copy choice; the output path must come from
  // the plan, since options.output is still the name before a free one was chosen.
  const CombineRun combined = combine_merge_clips(options, plan, clips, ffprobe, context);
  if (combined.is_stopped) {
    return stopped();
  }
  const std::optional<runtime::HelperOutcome>& standard_outcome = combined.standard_outcome;

  // Comes before the outcome is read, so that a standard combine ended by a stop is reported as
  // stopped and not as an error.
  if (context.is_cancelled()) {
    return stopped();
  }
  // An ffmpeg that succeeded without writing the file is told like a file that is not there.
  if (standard_outcome && standard_outcome->is_failed() &&
      standard_outcome->message == kNotCreatedText) {
    return jobs::failed_run_result(kNotCreatedText);
  }
  // Takes in every outcome that is not a success. ffmpeg's message is added where there is one;
  // otherwise the general sentence stands alone.
  if (standard_outcome && !standard_outcome->is_ok()) {
    return jobs::failed_run_result(standard_outcome->message.empty()
                                       ? std::string(kNotCombinedText)
                                       : std::string(kNotCombinedText) + " " +
                                             standard_outcome->message);
  }
  const fs::path& output = combined.placed.empty() ? plan.output : combined.placed;
  // The last check looks at the disk and not at ffmpeg's report, and applies to both combines:
  // success is reported only when a regular file is there, links followed.
  if (platform::status_following(output).kind != platform::FileKind::regular) {
    return jobs::failed_run_result(kNotCreatedText);
  }
  context.report(merge_progress("Finished combining videos.", 1.0F, steps, steps));
  return merged_video_result(plan, output, folder, bytes_before);
}

const jobs::ToolEntry& video_merge_tool() {
  static constexpr std::string_view kHelpers[] = {"ffmpeg"};
  static constexpr jobs::CliToolWords kWords[] = {{"video", "merge"}};
  // Built on the first call and kept for the whole run of the program, so the returned reference
  // stays valid. The two arrays are static for the same reason. The `run` function takes the
  // options and plans again itself, with the free output name.
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<VideoMergeOptions, VideoMergePlan>{
          .id = "video_merge",
          .display_name = "Combine Videos",
          .helpers = kHelpers,
          .activity_kind = {.file_text = "video_merge", .json_name = "VideoMerge"},
          .input_kind = runtime::InputKind::video,
          .cli_words = kWords,
          .read_options = read_video_merge_options,
          .plan = plan_video_merge,
          .run = run_video_merge,
          .unusable_input_text = kMissingVideoInputText,
          .options = kVideoMergeOptions,
      });
  return entry;
}

}  // namespace corvanthel::tools
