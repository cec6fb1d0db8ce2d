// The video editor's ffmpeg argument list.
#include "core/tools/media/video_edit_args.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "core/text.hpp"
#include "core/tools/media/frame_size.hpp"
#include "core/tools/media/media_args.hpp"
#include "core/tools/media/video_edit_filters.hpp"

namespace corvanthel::tools {

namespace {

using Kind = VideoEditOperationKind;

constexpr const char* kMusicUnfittedText =
    "The length of this video cannot be read, so the music cannot be fitted to it.";

// The separator goes in only once `out` holds text, so {"a", "b"} with "," gives "a,b" and a
// single part stays bare. An empty list gives an empty string, which build_video_edit_args and the
// graph read as "no filters".
std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) {
      out += separator;
    }
    out += part;
  }
  return out;
}

// Points into the caller's own vector, so the result lasts only while that vector is unchanged;
// null when the kind is absent. Of several operations of one kind, only the first is seen.
const VideoEditOperation* first_of(const std::vector<VideoEditOperation>& operations, Kind kind) {
  const auto found = std::find_if(operations.begin(), operations.end(),
                                  [&](const VideoEditOperation& op) { return op.kind == kind; });
  return found == operations.end() ? nullptr : &*found;
}

bool holds(const std::vector<VideoEditOperation>& operations, Kind kind) {
  return first_of(operations, kind) != nullptr;
}

struct WordValue {
  std::string_view word;
  const char* value;
};

// The watermark's scale of its own width, by the exact size word; "medium" and others 0.25.
constexpr std::array<WordValue, 2> kWatermarkScales = {{{"small", "0.15"}, {"large", "0.4"}}};
// The overlay's x:y, 10 pixels from the edges, by the exact position word; others bottom right.
constexpr std::array<WordValue, 3> kWatermarkPlaces = {
    {{"top_left", "10:10"}, {"top_right", "W-w-10:10"}, {"bottom_left", "10:H-h-10"}}};

// The match is exact and case-sensitive; a word outside the table gives `fallback`.
template <std::size_t N>
std::string value_of(const std::array<WordValue, N>& table, std::string_view word,
                     const char* fallback) {
  for (const WordValue& entry : table) {
    if (entry.word == word) {
      return entry.value;
    }
  }
  return fallback;
}

// These values stand when the list holds no compression.
struct Encoding {
  int crf = 24;
  const char* preset = "medium";
  const char* audio_bitrate = "128k";
};

// Walks the whole list, so a later compression overrides an earlier one. The social and balanced
// tiers set only crf and preset; the sound's bitrate stays as it was, 128k by default.
Encoding encoding_of(const std::vector<VideoEditOperation>& operations) {
  Encoding encoding;
  for (const VideoEditOperation& op : operations) {
    if (op.kind != Kind::compress) {
      continue;
    }
    switch (op.compress_tier) {
      case CompressTier::small:
        encoding = {28, "veryfast", "96k"};
        break;
      case CompressTier::high:
        encoding = {20, "slow", "192k"};
        break;
      case CompressTier::social:
        encoding.crf = 26;
        encoding.preset = "fast";
        break;
      case CompressTier::balanced:
      default:
        encoding.crf = 24;
        encoding.preset = "medium";
        break;
    }
  }
  return encoding;
}

// The lone trim a fast input seek can do: the list is not muted and holds only trims,
// loudness and compression, with exactly one trim.
const VideoEditOperation* seekable_trim(const std::vector<VideoEditOperation>& operations,
                                        bool muted) {
  // Null sends a trim through the filters instead of the seek.
  if (muted) {
    return nullptr;
  }
  const VideoEditOperation* trim = nullptr;
  for (const VideoEditOperation& op : operations) {
    if (op.kind == Kind::trim) {
      if (trim != nullptr) {
        // One seek with one length can express a single cut only.
        return nullptr;
      }
      trim = &op;
    } else if (op.kind != Kind::normalize_audio && op.kind != Kind::compress) {
      // The seek acts before every filter, so a list with a crop, fade, speed change, music or
      // watermark keeps its trim in the filters, where list order holds.
      return nullptr;
    }
  }
  return trim;
}

// Volume is capped at 100 percent, so 35 becomes a factor of 0.35 and 150 becomes 1. The fade-out
// is placed back from the output's end: 5 seconds on a 60 second output start at 55, while on a 3
// second output they start at 0 and last 3.
std::string music_chain(const BackgroundMusicSettings& music, std::optional<double> output_seconds) {
  std::vector<std::string> chain = {"volume=" +
                                    number_text(std::clamp(music.volume_percent, 0, 100) / 100.0)};
  if (music.fade_in_seconds > 0) {
    chain.push_back("afade=t=in:st=0:d=" + number_text(music.fade_in_seconds));
  }
  // Without the output's length there is no end to fade towards: a looped input never ends.
  if (music.fade_out_seconds > 0 && output_seconds && *output_seconds > 0) {
    chain.push_back("afade=t=out:st=" +
                    number_text(std::max(*output_seconds - music.fade_out_seconds, 0.0)) +
                    ":d=" + number_text(std::min(music.fade_out_seconds, *output_seconds)));
  }
  // The clip's unfiltered sound gets the same rate in push_edit_sound_graph before the two are
  // mixed.
  chain.push_back("aresample=48000");
  return join(chain, ",");
}

}  // namespace

// A speed change or a trim done by filters moves picture and sound but not subtitle times; a seek
// moves the whole input. Pass the same list that goes to build_video_edit_args: an added mute
// rules out the seek and so changes the answer.
bool video_edit_keeps_subtitles(const std::vector<VideoEditOperation>& operations) {
  const bool muted = holds(operations, Kind::mute);
  const bool retimed =
      holds(operations, Kind::speed) ||
      (holds(operations, Kind::trim) && seekable_trim(operations, muted) == nullptr);
  return !retimed;
}

// Covers only the edits whose filters need the length. edit_list_facts adds trims, watermarks and
// speed changes itself.
bool video_edit_needs_length(const std::vector<VideoEditOperation>& operations) {
  const bool fade_out = std::any_of(operations.begin(), operations.end(), [](const auto& op) {
    return op.kind == Kind::fade && op.fade.fade_out_seconds > 0;
  });
  const VideoEditOperation* music = first_of(operations, Kind::background_music);
  return fade_out || (music != nullptr && music->music.fade_out_seconds > 0) ||
         holds(operations, Kind::normalize_audio);
}

namespace {

// The clip as input 0 (seeked to a lone trim, whose edit the seek then stands for in `working`
// and `filter_seconds`), then the music and the watermark picture.
Result<void> push_edit_inputs(std::vector<std::string>& args, const std::filesystem::path& input,
                              const std::vector<VideoEditOperation>& operations,
                              std::optional<double> input_seconds, bool muted,
                              std::vector<VideoEditOperation>& working,
                              std::optional<double>& filter_seconds) {
  // Looked up in `operations`, not `working`, because the erase below would leave a pointer into
  // `working` dangling.
  const VideoEditOperation* trim = seekable_trim(operations, muted);
  const double seek_start = trim != nullptr ? std::max(trim->trim.start_seconds, 0.0) : 0;
  const double seek_length = trim != nullptr ? trim_kept_seconds(trim->trim) : 0;
  // A kept length of zero or less takes the plain branch and leaves the trim in `working` for the
  // filters.
  if (trim != nullptr && seek_length > 0) {
    // No seek to the start: a file cut short, without its index, seeks past all it holds.
    if (seek_start > 0) {
      args.insert(args.end(), {"-ss", number_text(seek_start)});
    }
    // "-t" after the input limits the output here, because no other input follows: seekable_trim
    // refuses lists with music or a watermark.
    args.insert(args.end(), {"-i", media_path_arg(input), "-t", number_text(seek_length)});
    // The filters now see the clip already cut, so their length must be the cut one.
    if (filter_seconds) {
      filter_seconds = length_after_operation(*trim, *filter_seconds);
    }
    // Without this the filters would cut the trimmed clip a second time.
    std::erase_if(working, [](const VideoEditOperation& op) { return op.kind == Kind::trim; });
  } else {
    args.insert(args.end(), {"-i", media_path_arg(input)});
  }

  // Music must come before the watermark: edit_filter_graph counts on it as input 1 and on the
  // picture as input 2, or 1 without music.
  const VideoEditOperation* music = first_of(operations, Kind::background_music);
  if (music != nullptr) {
    if (text::is_blank(music->music.path)) {
      return make_error(kNoMusicFileText);
    }
    // This option applies to the input named after it, so it must precede the music's "-i". The
    // endless loop is ended later by atrim or by amix.
    if (music->music.loop_if_shorter) {
      args.insert(args.end(), {"-stream_loop", "-1"});
    }
    args.insert(args.end(), {"-i", media_path_arg(std::filesystem::path(music->music.path))});
  }
  const VideoEditOperation* watermark = first_of(operations, Kind::watermark);
  if (watermark != nullptr) {
    args.insert(args.end(), {"-loop", "1"});
    // The looped picture ends a second after the longest the video can be.
    if (input_seconds) {
      // Takes the longer of the clip before and after the edits. A 10.2 second clip slowed to 20.4
      // gives ceil(20.4) + 1 = 22; one trimmed to 4 seconds still gives 12.
      const double longest =
          std::max(*input_seconds, length_after_operations(operations, input_seconds).value_or(0));
      args.insert(args.end(), {"-t", number_text(std::ceil(longest) + 1)});
    }
    args.insert(args.end(),
                {"-i", media_path_arg(std::filesystem::path(watermark->watermark.image_path))});
  }
  return ok_result();
}

// The sound of the graph: the clip's filtered, the music alone cut where the picture ends, or
// the two mixed.
Result<void> push_edit_sound_graph(std::vector<std::string>& graph,
                                   const std::vector<VideoEditOperation>& operations,
                                   const VideoEditOperation* music, const std::string& audio_chain,
                                   std::optional<double> input_seconds, bool input_has_audio) {
  // Called only when the sound is not muted, and each successful branch ends in [aout], the label
  // that gets mapped. This branch needs a clip with sound; video_edit_file_run adds a mute to a
  // silent clip without music.
  if (music == nullptr) {
    graph.push_back("[0:a]" + (audio_chain.empty() ? "anull" : audio_chain) + "[aout]");
  } else if (!input_has_audio) {
    // The music alone is the sound, cut where the picture ends: a looped input never ends.
    const std::optional<double> output_seconds =
        length_after_operations(operations, input_seconds);
    // Written as a negated comparison so that a NaN length is refused too.
    if (!output_seconds || !(*output_seconds > 0)) {
      return make_error(kMusicUnfittedText);
    }
    graph.push_back("[1:a]" + music_chain(music->music, output_seconds) +
                    ",atrim=duration=" + number_text(*output_seconds) + "[aout]");
  } else {
    graph.push_back("[0:a]" + (audio_chain.empty() ? "aresample=48000" : audio_chain) +
                    "[a0]");
    graph.push_back("[1:a]" +
                    music_chain(music->music,
                                length_after_operations(operations, input_seconds)) +
                    "[music]");
    // "duration=first" ends the mix with the clip's sound, so [a0] must stay the first input;
    // looped music would otherwise never end.
    graph.push_back("[a0][music]amix=inputs=2:duration=first:dropout_transition=2[aout]");
  }
  return ok_result();
}

// The graph of an edit with music or a watermark: the picture filtered and overlaid, and the
// sound unless muted.
Result<std::vector<std::string>> edit_filter_graph(
    const std::vector<VideoEditOperation>& operations, const std::string& video_chain,
    const std::string& audio_chain, bool muted, std::optional<double> input_seconds,
    bool input_has_audio) {
  const VideoEditOperation* music = first_of(operations, Kind::background_music);
  const VideoEditOperation* watermark = first_of(operations, Kind::watermark);
  std::vector<std::string> graph;
  // Names the picture as it stands so far, so the overlay works the same with or without filters
  // before it.
  std::string video_label = "[0:v]";
  if (!video_chain.empty()) {
    graph.push_back("[0:v]" + video_chain + "[vfiltered]");
    video_label = "[vfiltered]";
  }
  if (watermark != nullptr) {
    const std::string index = music != nullptr ? "2" : "1";
    // The height of -1 keeps the picture's shape: at 0.25 a 400x200 image becomes 100x50. rgba
    // comes before colorchannelmixer because the opacity is a factor on the alpha channel.
    graph.push_back("[" + index + ":v]scale=iw*" + value_of(kWatermarkScales, watermark->watermark.size, "0.25") +
                    ":-1,format=rgba,colorchannelmixer=aa=" +
                    number_text(std::clamp(watermark->watermark.opacity, 0.0, 1.0)) +
                    "[wm]");
    // "shortest=1" stops the overlay when the video ends, since the looped picture outlasts it or
    // has no end.
    graph.push_back(video_label + "[wm]overlay=" +
                    value_of(kWatermarkPlaces, watermark->watermark.position,
                             "W-w-10:H-h-10") + ":shortest=1[vout]");
  } else {
    // Passes the picture through unchanged, only to give it the [vout] label that is mapped.
    graph.push_back(video_label + "null[vout]");
  }
  if (!muted) {
    if (auto sound = push_edit_sound_graph(graph, operations, music, audio_chain, input_seconds,
                                           input_has_audio);
        !sound) {
      return std::move(sound).take_error();
    }
  }
  return graph;
}

// Reads the full list, not the one left after a seek. yuv420p halves the colour planes both ways,
// which is why the picture must have even sides by now.
void push_edit_encoding(std::vector<std::string>& args,
                        const std::vector<VideoEditOperation>& operations, bool muted,
                        const AudioFormat& input_audio) {
  const Encoding encoding = encoding_of(operations);
  args.insert(args.end(), {"-c:v", "libx264", "-crf", std::to_string(encoding.crf), "-preset",
                           encoding.preset, "-pix_fmt", "yuv420p", "-movflags", "+faststart"});
  if (muted) {
    args.push_back("-an");
  } else {
    args.insert(args.end(), {"-c:a", "aac", "-b:a", encoding.audio_bitrate});
    // The mix with music takes the clip's channels, so the clip's sound decides.
    const std::vector<std::string> channels = channel_layout_args("aac", input_audio);
    args.insert(args.end(), channels.begin(), channels.end());
  }
  if (!video_edit_keeps_subtitles(operations)) {
    args.push_back("-sn");
  }
}

}  // namespace

// Turns the edit list into one ffmpeg command: inputs, then filters, then encoding, then the
// output path. `operations` stays whole and decides the graph, encoding and output lengths, while
// `working` and `filter_seconds` are what the filters see once a seek has taken over a lone trim.
// "-y" overwrites an existing output without asking.
Result<std::vector<std::string>> build_video_edit_args(
    const std::filesystem::path& input, const std::filesystem::path& output,
    const std::vector<VideoEditOperation>& operations, std::optional<double> input_seconds,
    const AudioFormat& input_audio, bool input_has_audio) {
  const bool muted = holds(operations, Kind::mute);
  std::vector<std::string> args = {"-y"};
  std::vector<VideoEditOperation> working = operations;
  std::optional<double> filter_seconds = input_seconds;
  if (auto inputs = push_edit_inputs(args, input, operations, input_seconds, muted, working,
                                     filter_seconds);
      !inputs) {
    return std::move(inputs).take_error();
  }

  auto chains = build_video_edit_filters(working, muted, filter_seconds);
  if (!chains) {
    return std::move(chains).take_error();
  }
  // The encoder takes no odd side, whatever the clip or the edits left.
  chains->video_filters.emplace_back(kEvenFrameFilter);
  const std::string video_chain = join(chains->video_filters, ",");
  const std::string audio_chain = join(chains->audio_filters, ",");

  // Music and watermarks bring further inputs, which "-vf" and "-af" cannot combine, so these
  // edits need a complex graph.
  const bool has_graph = first_of(operations, Kind::background_music) != nullptr ||
                         first_of(operations, Kind::watermark) != nullptr;
  if (!has_graph) {
    if (!video_chain.empty()) {
      args.insert(args.end(), {"-vf", video_chain});
    }
    if (!audio_chain.empty()) {
      args.insert(args.end(), {"-af", audio_chain});
    }
  } else {
    auto graph = edit_filter_graph(operations, video_chain, audio_chain, muted, input_seconds,
                                   input_has_audio);
    if (!graph) {
      return std::move(graph).take_error();
    }
    // A labelled graph output must be mapped by name. [aout] exists only when the edit is not
    // muted, so its map follows the same test.
    args.insert(args.end(), {"-filter_complex", join(*graph, ";"), "-map", "[vout]"});
    if (!muted) {
      args.insert(args.end(), {"-map", "[aout]"});
    }
  }

  push_edit_encoding(args, operations, muted, input_audio);
  // The output goes last because ffmpeg applies options to the file that follows them.
  args.push_back(media_path_arg(output));
  return args;
}

}  // namespace corvanthel::tools
