// ffprobe questions and the measuring pass of the media tools.
#include "core/tools/media/media_probe.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "core/platform/file_actions.hpp"
#include "core/platform/file_status.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/text.hpp"
#include "core/tools/media/media_args.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

namespace {

// Lengths closer than this are the same length.
constexpr double kLengthAgreement = 0.25;

// A 64-bit float in decimal or exponent notation, the whole text, nothing trimmed.
std::optional<double> read_seconds(std::string_view text) {
  // from_chars takes no leading plus sign, so one is dropped first: "+1.5" reads as 1.5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  double value = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text, so "N/A", "12.5s" and "12.5 " all give none, and a
  // caller with padded text trims it first. from_chars also accepts "inf" and "nan", which the
  // last test turns away so that later comparisons and sums stay meaningful.
  if (text.empty() || read.ec != std::errc() || read.ptr != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> duration_from_lines(std::string_view output) {
  constexpr std::string_view kKey = "duration=";
  for (std::string_view line : text::split_lines(output)) {
    // The first "duration=" line settles the answer: "duration=N/A" returns none even if a later
    // line holds a number. A bare number on an earlier line is taken before it.
    if (text::starts_with(line, kKey)) {
      return read_seconds(line.substr(kKey.size()));
    }
    if (read_seconds(text::trim(line))) {
      return read_seconds(line);
    }
  }
  return std::nullopt;
}

// ffprobe's name for a codec it cannot identify: such a stream has no decoder.
bool is_unknown_codec(std::string_view codec_name) {
  return codec_name == "unknown" || codec_name == "none";
}

// A stream of `codec_type` counts as sound or picture only with a codec that can be decoded.
void count_stream(std::string_view codec_type, bool is_codec_unknown, MediaStreams& streams) {
  // The flags are only ever raised, so one good stream is enough whatever follows it. Subtitles
  // count without regard to their codec.
  streams.subtitles = streams.subtitles || codec_type == "subtitle";
  const bool is_media = codec_type == "audio" || codec_type == "video";
  // The sound and picture flags stay as they were, so a file whose only sound has an unknown codec
  // counts as having no sound, with has_unreadable left to explain why.
  if (is_media && is_codec_unknown) {
    streams.has_unreadable = true;
    return;
  }
  streams.audio = streams.audio || codec_type == "audio";
  streams.video = streams.video || codec_type == "video";
}

// Counts the picture streams and the attached pictures among them ("DISPOSITION:attached_pic=1"
// follows its stream's type): a file whose pictures are all attached holds no video.
struct PictureCount {
  int pictures = 0;
  int attached = 0;
  // True from a picture stream's type line until its attached mark is counted. Clearing it then
  // keeps one stream from being counted twice, so attached never exceeds pictures.
  bool is_current_picture = false;

  void read(std::string_view key, std::string_view value) {
    // A new type line ends the stream before it, so a disposition is credited to the stream whose
    // type was read last. A cover in a sound file reads as audio, video, attached_pic=1 and leaves
    // pictures 1 and attached 1.
    if (key == "codec_type") {
      is_current_picture = value == "video";
      pictures += is_current_picture ? 1 : 0;
    } else if (key == "DISPOSITION:attached_pic" && value == "1" && is_current_picture) {
      ++attached;
      is_current_picture = false;
    }
  }

  void settle(MediaStreams& streams) const {
    // Valid only after the last line has been read, since an attached mark comes after its type.
    // One cover beside one real video gives 2 against 1 and changes nothing. Without the test for
    // 0, a file with sound alone would match 0 to 0 and be called a still picture.
    if (pictures > 0 && attached == pictures) {
      streams.video = false;
      streams.has_only_still_pictures = true;
    }
  }
};

// The reason for a file with neither sound nor video.
const char* no_media_text(const MediaStreams& streams) {
  // Attached pictures are the more exact reason, so they win over an unknown codec when both are
  // found; damage is what remains when neither explains the file.
  return streams.has_only_still_pictures ? kStillPictureOnlyText
         : streams.has_unreadable        ? kUnreadableMediaText
                                         : kDamagedMediaText;
}

}  // namespace

// Splits at the first equals sign, so "TAG:title=a=b" has the value "a=b", while a line such as
// "[STREAM]" gives none. Key and value are views into the caller's text, which must outlive them.
std::optional<ProbeEntry> probe_entry(std::string_view line) {
  line = text::trim(line);
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    return std::nullopt;
  }
  return ProbeEntry{.key = line.substr(0, equals), .value = line.substr(equals + 1)};
}

std::optional<fs::path> resolve_ffprobe() {
  return runtime::ready_helper_path("ffprobe", runtime::default_bundle_root());
}

std::optional<std::string> query_clip_entries(const std::optional<fs::path>& ffprobe,
                                              const fs::path& media, std::string_view entries) {
  // With noprint_wrappers=1 ffprobe leaves out the section marks and prints bare "key=value"
  // lines, the form duration_from_lines looks for.
  return runtime::run_media_probe(
      ffprobe, media,
      {"-v", "error", "-show_entries", std::string(entries), "-of", "default=noprint_wrappers=1"});
}

std::optional<double> probe_clip_duration(const std::optional<fs::path>& ffprobe,
                                          const fs::path& media) {
  const auto first = query_clip_entries(ffprobe, media, "format=duration");
  // An ffprobe that gave no answer is not asked again; only an answer without a readable length
  // leads to the second query.
  if (!first) {
    return std::nullopt;
  }
  if (auto seconds = duration_from_lines(*first)) {
    return seconds;
  }
  const auto second = query_clip_entries(ffprobe, media, "format=duration");
  if (!second) {
    return std::nullopt;
  }
  const std::vector<std::string_view> lines = text::split_lines(*second);
  if (lines.empty()) {
    return std::nullopt;
  }
  return read_seconds(text::trim(lines.front()));
}

std::optional<AudioFormat> probe_audio_format(const std::optional<fs::path>& ffprobe,
                                              const fs::path& media) {
  const auto answer = runtime::run_media_probe(
      ffprobe, media,
      {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate,channels",
       "-of", "default=noprint_wrappers=1"});
  if (!answer) {
    return std::nullopt;
  }
  AudioFormat format;
  for (std::string_view line : text::split_lines(*answer)) {
    const std::optional<ProbeEntry> entry = probe_entry(line);
    if (!entry) {
      continue;
    }
    const std::string_view value = entry->value;
    // A value that is no positive whole number, such as "N/A", is skipped and leaves its field
    // unset. Every key other than sample_rate is stored as the channel count, which holds only
    // while the query asks for these two entries: a third numeric one would overwrite channels.
    int number = 0;
    const auto read = std::from_chars(value.data(), value.data() + value.size(), number);
    if (read.ec != std::errc() || read.ptr != value.data() + value.size() || number <= 0) {
      continue;
    }
    (entry->key == "sample_rate" ? format.sample_rate : format.channels) = number;
  }
  // Half an answer is no answer: a caller that gets a format can rely on both numbers being above
  // 0.
  if (format.sample_rate == 0 || format.channels == 0) {
    return std::nullopt;
  }
  return format;
}

bool refuses_unknown_layout(std::string_view audio_codec) { return audio_codec == "aac"; }

namespace {

// libopus's layouts by channel count, from one channel.
constexpr std::array<std::string_view, 8> kOpusLayouts = {"mono", "stereo", "3.0", "quad",
                                                          "5.0",  "5.1",    "6.1", "7.1"};

}  // namespace

// True means only that a refusal is possible. Whether a given sound is refused hangs on its
// layout: an unknown one for aac, one outside kOpusLayouts for libopus.
bool may_refuse_channels(std::string_view audio_codec) {
  return refuses_unknown_layout(audio_codec) || audio_codec == "libopus";
}

bool refuses_layout(std::string_view audio_codec, const AudioFormat& audio) {
  // The name must match the list exactly, so "5.1" passes and "5.1(side)" is refused. A layout
  // that is unknown or was never stated is not judged here.
  return audio_codec == "libopus" && !audio.is_layout_unknown &&
         !audio.channel_layout.empty() &&
         std::find(kOpusLayouts.begin(), kOpusLayouts.end(), audio.channel_layout) ==
             kOpusLayouts.end();
}

std::vector<std::string> channel_layout_args(std::string_view audio_codec,
                                             const AudioFormat& audio) {
  if (refuses_layout(audio_codec, audio)) {
    // The replacement is picked by channel count: six channels in "5.1(side)" take entry 5, "5.1".
    // An unstated count is treated as 2, and the clamp to 1 through 8 keeps the index inside the
    // table, so ten channels come out as "7.1".
    const std::size_t count = std::clamp<std::size_t>(
        audio.channels > 0 ? static_cast<std::size_t>(audio.channels) : 2, 1, kOpusLayouts.size());
    return {"-channel_layout", std::string(kOpusLayouts[count - 1])};
  }
  // What is left is a codec that needs a stated layout and a sound that has none: aac with 6
  // channels of unknown layout gets "-ac 6". Without a known count there is nothing to state, so
  // no argument is added.
  if (!audio.is_layout_unknown || audio.channels <= 0 || !refuses_unknown_layout(audio_codec)) {
    return {};
  }
  return {"-ac", std::to_string(audio.channels)};
}

// The answer 0 means that no limit has to be given, not that no rate is allowed; sample_rate_args
// relies on that reading.
int highest_sample_rate(std::string_view audio_codec) {
  // ffmpeg brings a sound to the nearest of the rates these encoders list, all of them lower.
  if (audio_codec == "aac" || audio_codec == "libmp3lame" || audio_codec == "libopus") {
    return 0;
  }
  if (audio_codec == "wmav2") {
    return 48000;
  }
  return kHighestOutputSampleRate;
}

std::vector<std::string> sample_rate_args(std::string_view audio_codec, int sample_rate) {
  const int highest = highest_sample_rate(audio_codec);
  // A rate is only ever lowered: for wmav2, 96000 gives "-ar 48000" while 44100 is left alone. An
  // unknown rate passed as 0 adds nothing either.
  if (highest == 0 || sample_rate <= highest) {
    return {};
  }
  return {"-ar", std::to_string(highest)};
}

std::vector<std::string> media_length_pass_args(const fs::path& media) {
  // Copying packets to the null muxer reads the file through without decoding it or writing a
  // file. "-progress pipe:1" puts the "out_time_us" lines on standard output, where
  // pass_out_seconds picks them up.
  return {"-v",   "error", "-nostats", "-i",        media_path_arg(media),
          "-map", "0",     "-c",       "copy",      "-f",
          "null", "-progress", "pipe:1", "-"};
}

std::vector<std::string> media_decode_pass_args(const fs::path& media, double from_seconds) {
  std::vector<std::string> args = {"-v", "error", "-nostats"};
  // Placed before "-i", "-ss" seeks in the input and the output's clock starts again near 0, so
  // the caller has to add from_seconds back to the time reported.
  if (from_seconds > 0) {
    args.insert(args.end(), {"-ss", number_text(from_seconds)});
  }
  // The question marks make each map optional, so a file with sound alone does not fail for want
  // of a picture. Subtitles and data streams are left out, unlike in the copy pass.
  args.insert(args.end(), {"-i", media_path_arg(media), "-map", "0:a?", "-map", "0:v?", "-f",
                           "null", "-progress", "pipe:1", "-"});
  return args;
}

namespace {

// The last "out_time_us" of one ffmpeg pass in seconds; none when it fails or tells none.
std::optional<double> pass_out_seconds(std::vector<std::string> args,
                                       const runtime::CancelFlag& cancel) {
  constexpr std::string_view kKey = "out_time_us=";
  // ffmpeg reports progress many times in one run, and each readable value replaces the one
  // before. A value such as "N/A" is passed over and keeps the last good one.
  std::optional<std::int64_t> last_us;
  runtime::StreamSinks sinks;
  sinks.on_stdout_line = [&](std::string_view line) {
    if (!text::starts_with(line, kKey)) {
      return;
    }
    const std::string_view digits = line.substr(kKey.size());
    std::int64_t value = 0;
    const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (read.ec == std::errc() && read.ptr == digits.data() + digits.size()) {
      last_us = value;
    }
  };
  const runtime::HelperOutcome outcome =
      runtime::run_helper("ffmpeg", std::move(args), cancel, sinks);
  // Times from a run that failed or was stopped are dropped even if some arrived, because they
  // tell only how far it got.
  if (!outcome.is_ok() || !last_us) {
    return std::nullopt;
  }
  return static_cast<double>(*last_us) / 1'000'000.0;
}

// Decoded from this far before the copy pass's end, the last packet is decoded whole.
constexpr double kDecodedTailSeconds = 1.0;

// A copy pass's length below this is no length: the start of a file's only packet.
constexpr double kShortestCopiedSeconds = 0.001;

}  // namespace

std::optional<double> measure_media_length(const fs::path& media,
                                           const std::optional<fs::path>& ffprobe,
                                           const runtime::CancelFlag& cancel,
                                           std::optional<double> header_seconds) {
  // Tries the cheapest source first: a copy pass, then decoding from near its end or from the
  // start, then the header's length. The stop is tested after each pass because a stopped pass
  // looks like a failed one and would otherwise start the next step.
  const std::optional<double> copied = pass_out_seconds(media_length_pass_args(media), cancel);
  if (cancel.is_cancelled()) {
    return std::nullopt;
  }
  const bool is_copied_length = copied && *copied >= kShortestCopiedSeconds;
  // The header is asked for only when the caller did not bring its length and the copy pass gave
  // something to compare it with.
  if (is_copied_length && !header_seconds) {
    header_seconds = probe_clip_duration(ffprobe, media);
  }
  // Where the container gives its packets no length, the copy pass ends at the start of the
  // last one, which may hold seconds of sound: a pass short of the header's length is checked
  // by decoding the file's end.
  if (is_copied_length &&
      !(header_seconds && *copied < *header_seconds - kLengthAgreement)) {
    // Also taken when no header length is known or the pass runs beyond it. With a header of 180.0
    // s, a pass of 179.9 s is kept, as it is not below 179.75; one of 179.0 s goes on to the
    // decoding.
    return copied;
  }
  // Starts early enough to take in the last packet whole: a copy pass of 6.0 s decodes from 5.0,
  // one of 0.4 s from 0. Without a usable copied length the whole file is decoded, which can take
  // long.
  const double from_seconds = is_copied_length ? std::max(*copied - kDecodedTailSeconds, 0.0)
                                               : 0.0;
  const std::optional<double> tail =
      pass_out_seconds(media_decode_pass_args(media, from_seconds), cancel);
  if (cancel.is_cancelled()) {
    return std::nullopt;
  }
  if (tail && *tail > 0) {
    // The tail is counted from the seek point: decoding from 5.0 s that yields 5.0 s makes a file
    // of 10.0 s.
    return from_seconds + *tail;
  }
  // When the decoding fails or yields nothing, the copied length still stands, though the header
  // claimed more.
  if (is_copied_length) {
    return copied;
  }
  // Reached only when both passes gave no length. The earlier header query was skipped in that
  // case, so it is made now unless the caller supplied the value.
  if (!header_seconds) {
    header_seconds = probe_clip_duration(ffprobe, media);
  }
  if (header_seconds && *header_seconds > 0) {
    return header_seconds;
  }
  return std::nullopt;
}

std::optional<double> trusted_media_length(std::optional<double> probed,
                                           std::optional<double> measured) {
  // The measured length wins only where the probed one is absent, not above 0, or off by more than
  // kLengthAgreement: 10.0 probed and 10.2 measured give 10.0, but 10.5 measured gives 10.5.
  // Without a usable measurement the probed value goes back as it came, even if it is none or 0.
  if (measured && *measured > 0 &&
      (!probed || !(*probed > 0) || std::abs(*probed - *measured) > kLengthAgreement)) {
    return measured;
  }
  return probed;
}

Result<void> check_media_input_file(const fs::path& media) {
  const platform::FileKind kind = platform::status_following(media).kind;
  if (kind == platform::FileKind::none) {
    return make_error(kInputGoneText);
  }
  // A directory or a device exists but cannot be read as media, so it gets the damaged reason and
  // not the missing one.
  if (kind != platform::FileKind::regular) {
    return make_error(kDamagedMediaText);
  }
  const std::optional<fs::path> target = platform::canonical_path(media);
  const platform::ErrnoOr<platform::FileHandle> opened =
      platform::open_regular_file(target.value_or(media));
  // The file is opened only to find out whether access is refused. Any other failure to open
  // passes here and is left for ffprobe to run into.
  if (!opened && platform::is_permission_error(opened.error_number)) {
    return make_error(kInputRefusedText);
  }
  return ok_result();
}

namespace {

// kDamagedMediaText, or the reason the file itself gives: gone or not to be opened.
std::string unreadable_media_text(const fs::path& media) {
  // The file is looked at again after ffprobe has failed, as it may have been removed or locked
  // since the first check; only a file that still passes is called damaged.
  const Result<void> file = check_media_input_file(media);
  return file ? std::string(kDamagedMediaText) : file.error();
}

}  // namespace

Result<MediaStreams> probe_media_streams(const std::optional<fs::path>& ffprobe,
                                         const fs::path& media) {
  // Without ffprobe nothing can be ruled out, so both kinds are reported as present and the
  // callers' demands for sound or video pass. The file itself is not looked at either.
  if (!ffprobe) {
    return MediaStreams{.audio = true, .video = true};
  }
  // Comes before ffprobe runs so that a file that is gone or refused gets its own reason.
  if (auto file = check_media_input_file(media); !file) {
    return std::move(file).take_error();
  }
  const std::optional<std::string> types = runtime::run_media_probe(
      ffprobe, media,
      {"-v", "error", "-show_entries",
       "stream=codec_type,codec_name:stream_disposition=attached_pic", "-of",
       "default=noprint_wrappers=1"});
  if (!types) {
    return make_error(unreadable_media_text(media));
  }
  MediaStreams streams;
  // ffprobe names a stream's codec before its type.
  bool is_codec_unknown = false;
  PictureCount pictures;
  for (std::string_view line : text::split_lines(*types)) {
    line = text::trim(line);
    if (const std::optional<ProbeEntry> entry = probe_entry(line)) {
      pictures.read(entry->key, entry->value);
    }
    if (text::starts_with(line, "codec_name=")) {
      // Held until the type line that follows: "codec_name=unknown" and then "codec_type=audio"
      // marks the file as having an unreadable stream, not as having sound. It is cleared after
      // each type so that it cannot spill over to the next stream.
      is_codec_unknown = is_unknown_codec(line.substr(std::string_view("codec_name=").size()));
    } else if (text::starts_with(line, "codec_type=")) {
      count_stream(line.substr(std::string_view("codec_type=").size()), is_codec_unknown,
                   streams);
      is_codec_unknown = false;
    }
  }
  // Must come before the test below: a cover alone has raised the video flag by now, and only this
  // step takes it back.
  pictures.settle(streams);
  if (!streams.audio && !streams.video) {
    return make_error(no_media_text(streams));
  }
  return streams;
}

Result<MediaStreams> check_media_input(const std::optional<fs::path>& ffprobe,
                                       const fs::path& media, bool needs_audio,
                                       bool needs_video) {
  auto streams = probe_media_streams(ffprobe, media);
  if (!streams) {
    return streams;
  }
  // At most one of the two kinds can be missing here, since probe_media_streams has already
  // refused a file with neither.
  if (needs_audio && !streams->audio) {
    return make_error(kNoAudioTrackText);
  }
  if (needs_video && !streams->video) {
    return make_error(streams->has_only_still_pictures ? kStillPictureOnlyText
                                                       : kNoVideoTrackText);
  }
  return streams;
}

std::vector<std::string> media_facts_args(std::string_view more_stream,
                                          std::string_view more_format) {
  std::string entries =
      "stream=codec_type,sample_rate,channels,channel_layout,bit_rate,duration,codec_name";
  // The additions join the comma-separated stream list, so they must be plain entry names; a colon
  // would open a new section.
  if (!more_stream.empty()) {
    entries += ",";
    entries += more_stream;
  }
  entries += ":stream_disposition=attached_pic:format=duration,bit_rate";
  if (!more_format.empty()) {
    entries += ",";
    entries += more_format;
  }
  // Warnings are asked for, not just errors, because read_media_facts takes any warning as a doubt
  // about the length. The plain "default" form keeps the "[STREAM]" and "[FORMAT]" marks, which
  // tell a stream's duration from the container's.
  return {"-v", "warning", "-show_entries", std::move(entries), "-of", "default"};
}

MediaFacts read_media_facts(std::string_view probe_output, std::string_view probe_warnings) {
  MediaFacts facts;
  bool in_format = false;
  bool is_first_audio = false;
  bool is_first_video = false;
  bool has_every_bit_rate = true;
  double stream_bits_per_second = 0;
  std::optional<double> format_bits_per_second;
  std::optional<double> longest_stream;
  // ffprobe names a stream's codec before its type.
  bool is_codec_unknown = false;
  PictureCount pictures;
  for (std::string_view line : text::split_lines(probe_output)) {
    line = text::trim(line);
    if (const std::optional<ProbeEntry> entry = probe_entry(line); entry && !in_format) {
      pictures.read(entry->key, entry->value);
    }
    // Each stream starts with its marks cleared, so values listed before its type line are not
    // credited to the stream before it.
    if (line == "[STREAM]") {
      in_format = false;
      is_first_audio = false;
      is_first_video = false;
      is_codec_unknown = false;
      continue;
    }
    if (line == "[FORMAT]") {
      in_format = true;
      continue;
    }
    const std::optional<ProbeEntry> entry = probe_entry(line);
    if (!entry) {
      continue;
    }
    const std::string_view key = entry->key;
    const std::string_view value = entry->value;
    const std::optional<double> number = read_seconds(value);
    if (in_format) {
      if (key == "duration") {
        facts.seconds = number;
      } else if (key == "bit_rate") {
        format_bits_per_second = number;
      }
      continue;
    }
    if (key == "codec_name") {
      is_codec_unknown = is_unknown_codec(value);
    } else if (key == "codec_type") {
      // Both marks are worked out before count_stream raises the flags; the other way round, no
      // stream would ever count as the first. A stream with an unknown codec is passed over, so
      // the first is the first that can be decoded.
      is_first_audio = value == "audio" && !is_codec_unknown && !facts.streams.audio;
      is_first_video = value == "video" && !is_codec_unknown && !facts.streams.video;
      count_stream(value, is_codec_unknown, facts.streams);
    } else if (key == "bit_rate") {
      // One stream with a bitrate of "N/A" or 0 is enough to leave the length unconfirmed, since
      // the sum would then understate what the streams claim.
      has_every_bit_rate = has_every_bit_rate && number && *number > 0;
      stream_bits_per_second += number.value_or(0);
    } else if (key == "duration") {
      if (number) {
        // Taken over streams of every kind, subtitles included, while audio_seconds and
        // video_seconds come only from the first decodable stream of their kind.
        longest_stream = std::max(longest_stream.value_or(*number), *number);
        if (is_first_audio) {
          facts.audio_seconds = number;
        } else if (is_first_video) {
          facts.video_seconds = number;
        }
      }
    } else if (key == "channel_layout") {
      if (is_first_audio) {
        // The word "unknown" is kept as a flag with an empty name, so that refuses_layout does not
        // take it for the name of a layout.
        facts.audio.is_layout_unknown = value == "unknown";
        facts.audio.channel_layout = value == "unknown" ? std::string() : std::string(value);
      }
    } else if (is_first_audio && number && *number > 0 && *number < 1e9) {
      // The upper bound keeps the casts to int within range.
      if (key == "sample_rate") {
        facts.audio.sample_rate = static_cast<int>(*number);
      } else if (key == "channels") {
        facts.audio.channels = static_cast<int>(*number);
      }
    }
  }
  pictures.settle(facts.streams);
  // The bytes the streams' bitrates claim, beyond the file's own by more than this share, are a
  // file cut short.
  constexpr double kBitRateSlack = 1.05;
  // Every sign must agree. Streams of 128000 and 1000000 bit/s claim 1128000; beside a container's
  // 1130000, with lengths of 60.0 and 60.1 s and no warnings, the length is confirmed. Cut to half
  // its bytes under the same header, the file shows about 565000, and 1128000 is above 593250, so
  // it is left to be measured.
  facts.is_length_confirmed =
      text::trim(probe_warnings).empty() && facts.seconds && *facts.seconds > 0 &&
      longest_stream && std::abs(*longest_stream - *facts.seconds) <= kLengthAgreement &&
      has_every_bit_rate && stream_bits_per_second > 0 && format_bits_per_second &&
      stream_bits_per_second <= *format_bits_per_second * kBitRateSlack;
  return facts;
}

Result<MediaFactsAnswer> probe_media_facts_with(const std::optional<fs::path>& ffprobe,
                                                const fs::path& media,
                                                std::string_view more_stream,
                                                std::string_view more_format) {
  // Both kinds are assumed present, but no length is given or confirmed, so media_length_to_place
  // goes on to measure.
  if (!ffprobe) {
    return MediaFactsAnswer{.facts = {.streams = {.audio = true, .video = true}}, .output = {}};
  }
  if (auto file = check_media_input_file(media); !file) {
    return std::move(file).take_error();
  }
  runtime::HelperCommand command(*ffprobe);
  command.args = media_facts_args(more_stream, more_format);
  command.args.push_back(runtime::helper_absolute_path_arg(media));
  Result<runtime::HelperCapture> capture =
      runtime::run_helper_to_end(command, runtime::kHelperProbeTimeLimit);
  if (!capture || capture->timed_out || capture->exit_code != 0) {
    // A file removed while ffprobe read it says so.
    return make_error(unreadable_media_text(media));
  }
  // The facts are read before the output is moved into the answer; the text goes along so that a
  // caller can read the entries it added.
  MediaFacts facts = read_media_facts(capture->stdout_text, capture->stderr_text);
  return MediaFactsAnswer{.facts = facts, .output = std::move(capture->stdout_text)};
}

Result<MediaFacts> probe_media_facts(const std::optional<fs::path>& ffprobe,
                                     const fs::path& media) {
  auto answer = probe_media_facts_with(ffprobe, media, {}, {});
  if (!answer) {
    return std::move(answer).take_error();
  }
  return answer->facts;
}

Result<MediaFacts> check_media_facts(const std::optional<fs::path>& ffprobe, const fs::path& media,
                                     bool needs_audio, bool needs_video) {
  auto facts = probe_media_facts(ffprobe, media);
  if (!facts) {
    return facts;
  }
  // probe_media_facts accepts a file with neither kind, unlike probe_media_streams, so it is
  // refused here. Placed ahead of the demands below, it gives the broader reason rather than a
  // missing track.
  if (!facts->streams.audio && !facts->streams.video) {
    return make_error(no_media_text(facts->streams));
  }
  if (needs_audio && !facts->streams.audio) {
    return make_error(kNoAudioTrackText);
  }
  if (needs_video && !facts->streams.video) {
    return make_error(facts->streams.has_only_still_pictures ? kStillPictureOnlyText
                                                             : kNoVideoTrackText);
  }
  return facts;
}

std::optional<double> media_length_to_place(const MediaFacts& facts, const fs::path& media,
                                            const std::optional<fs::path>& ffprobe,
                                            const runtime::CancelFlag& cancel) {
  // A confirmed length spares the passes over the file. Otherwise the header's length is handed
  // on, so that the measuring need not ask ffprobe for it again.
  if (facts.is_length_confirmed) {
    return facts.seconds;
  }
  return measure_media_length(media, ffprobe, cancel, facts.seconds);
}

namespace {

// ffprobe counts a decoded frame of the first stream `selected` ("a:0", "v:0") among the
// packets `intervals` reads.
bool first_stream_decodes(const std::optional<fs::path>& ffprobe, const fs::path& media,
                          std::string_view selected, std::string_view intervals) {
  constexpr std::string_view kKey = "nb_read_frames=";
  std::vector<std::string> args = {"-v", "error", "-select_streams", std::string(selected)};
  if (!intervals.empty()) {
    args.insert(args.end(), {"-read_intervals", std::string(intervals)});
  }
  // "-count_frames" makes ffprobe decode what it reads, so a stream that is merely listed but
  // cannot be decoded shows no frames.
  args.insert(args.end(), {"-count_frames", "-show_entries", "stream=nb_read_frames", "-of",
                           "default=noprint_wrappers=1"});
  const auto answer = runtime::run_media_probe(ffprobe, media, args);
  if (!answer) {
    return false;
  }
  for (std::string_view line : text::split_lines(*answer)) {
    line = text::trim(line);
    if (!text::starts_with(line, kKey)) {
      continue;
    }
    line.remove_prefix(kKey.size());
    int frames = 0;
    const auto read = std::from_chars(line.data(), line.data() + line.size(), frames);
    // One decoded frame is enough; "N/A" or 0 does not count. An ffprobe run without an answer has
    // already been taken as not decodable.
    if (read.ec == std::errc() && read.ptr == line.data() + line.size() && frames > 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

Result<void> check_picture_decodes(const std::optional<fs::path>& ffprobe,
                                   const fs::path& picture, std::string_view refusal) {
  // Empty intervals let ffprobe read the whole file, which suits a picture. Without ffprobe the
  // picture passes unchecked.
  if (!ffprobe || first_stream_decodes(ffprobe, picture, "v:0", {})) {
    return ok_result();
  }
  return make_error(std::string(refusal));
}

Result<void> check_sound_decodes(const std::optional<fs::path>& ffprobe,
                                 const fs::path& media) {
  // "%+#8" stops after 8 packets from the start, so the check stays short on a long file, but it
  // tells nothing of damage further in.
  if (!ffprobe || first_stream_decodes(ffprobe, media, "a:0", "%+#8")) {
    return ok_result();
  }
  return make_error(kNoReadableSoundText);
}

Result<void> check_video_decodes(const std::optional<fs::path>& ffprobe,
                                 const fs::path& media) {
  // Reads the same 8 packets as the sound check, so passing means that the picture starts to
  // decode, not that it does so to the end.
  if (!ffprobe || first_stream_decodes(ffprobe, media, "v:0", "%+#8")) {
    return ok_result();
  }
  return make_error(kNoReadablePictureText);
}

}  // namespace corvanthel::tools
