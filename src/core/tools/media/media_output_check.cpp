// The probe of a written media file and the verdict on it.
#include "core/tools/media/media_output_check.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/runtime/input_discovery.hpp"
#include "core/text.hpp"
#include "core/tools/media/media_args.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

namespace {

// Samples in one AAC frame, which is one ADTS packet.
constexpr double kAacFrameSamples = 1024;

// Reads the text as one number from first to last character. "12x", " 12", "N/A", an empty text
// and a value too large for Number all give none, so no half-read figure gets into a packet count
// or a sample rate.
template <typename Number>
std::optional<Number> whole_number(std::string_view text) {
  Number value{};
  const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || read.ec != std::errc() || read.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Half a second up to 10 s, 5 % of the expected length beyond that: 4 s may be off by 0.5 s, 60 s
// by 3 s.
double length_tolerance(double expected) { return std::max(0.5, 0.05 * expected); }

// The refusal of a stream that does not last `expected`: the input named where the stream
// comes out of it short, which its own stream cannot give.
std::optional<std::string> stream_length_refusal(std::optional<double> end, double expected,
                                                 std::string_view kind,
                                                 const std::string& source) {
  // An end that could not be found refuses nothing; only a measured end can fail the file.
  if (!end || media_length_fits(*end, expected)) {
    return std::nullopt;
  }
  // Only a stream that is too short is blamed on its input. One that is too long, or whose source
  // has no name, gets the general sentence below.
  if (*end < expected && !source.empty()) {
    return "Only " + seconds_text(*end) + " of the " + seconds_text(expected) + " of " +
           std::string(kind) + " in '" + source + "' can be read.";
  }
  return "The new file's " + std::string(kind) + " is " + seconds_text(*end) + " long where " +
         seconds_text(expected) + " were expected.";
}

// The check times each stream of this file.
bool times_each_stream(const ExpectedMedia& expected) {
  // A true answer also means that `seconds` holds a value, which probe_timed_media and
  // judge_written_media rely on when they dereference it without asking again.
  return expected.is_each_stream_timed && expected.audio && expected.video && expected.seconds;
}

// Where the look for each stream's end starts: far enough before the expected end to reach a
// stream that stops short within the tolerance.
double stream_ends_from(double expected_seconds) {
  // Twice the tolerance back: for 60 s the look starts at 54 s, so a stream ending at the still
  // accepted 57 s has packets in it. Expected lengths of 1 s or less give 0, which means the whole
  // file.
  return std::max(0.0, expected_seconds - 2 * length_tolerance(expected_seconds));
}

bool lacks_a_stream_end(const WrittenMedia& media) {
  return !media.audio_end_seconds || !media.video_end_seconds;
}

// A file whose streams are each timed, read by one ffprobe: its first packets, the container,
// and the packets near its end. Where those cannot tell (a raw ADTS stream, a wanted stream with
// no packet in either look) the whole file is counted, and a kind without packets near the end
// is timed over the whole file.
std::optional<WrittenMedia> probe_timed_media(const std::optional<fs::path>& ffprobe,
                                              const fs::path& file,
                                              const ExpectedMedia& expected) {
  const double from = stream_ends_from(*expected.seconds);
  const auto output = runtime::run_media_probe(ffprobe, file, timed_media_probe_args(from));
  if (!output) {
    return std::nullopt;
  }
  WrittenMedia media = read_written_media(*output);
  read_stream_ends(*output, media);
  // Packets missing from both looks may still lie between them, and an ADTS length is worked out
  // from the count of all packets, so either case needs the full count.
  if (is_adts(media) || media.audio_packets <= 0 || media.video_packets <= 0) {
    std::optional<WrittenMedia> whole = probe_written_media(ffprobe, file, true);
    if (!whole) {
      return whole;
    }
    // The full count reads no packet times, so the ends already found have to be carried over
    // before `media` is replaced.
    whole->audio_end_seconds = media.audio_end_seconds;
    whole->video_end_seconds = media.video_end_seconds;
    media = std::move(*whole);
  }
  // With `from` at 0 the first probe already covered the whole file, and another would find
  // nothing new. If this second probe fails, the end stays unknown and is not judged.
  if (from > 0 && lacks_a_stream_end(media)) {
    if (const auto ends = runtime::run_media_probe(ffprobe, file, stream_ends_probe_args(0))) {
      read_stream_ends(*ends, media);
    }
  }
  return media;
}

}  // namespace

std::string seconds_text(double seconds) {
  // Rounds to a tenth of a second for the messages only, 12.34 to 12.3; the comparisons use the
  // unrounded values.
  return number_text(std::round(seconds * 10) / 10) + " s";
}

// A line by line reader that remembers the kind of the last stream seen, so codec_type has to come
// before the other entries of its stream. Lines that are no entry are passed over, and fields no
// line mentions keep their defaults.
WrittenMedia read_written_media(std::string_view probe_output) {
  WrittenMedia media;
  std::string_view stream_type;
  for (std::string_view line : text::split_lines(probe_output)) {
    const std::optional<ProbeEntry> entry = probe_entry(line);
    if (!entry) {
      continue;
    }
    const std::string_view key = entry->key;
    const std::string_view value = entry->value;
    if (key == "codec_type") {
      stream_type = value;
      media.has_audio = media.has_audio || value == "audio";
      media.has_video = media.has_video || value == "video";
    } else if (key == "nb_read_packets") {
      // Counts add up over all streams of a kind, and an unreadable count adds 0.
      const long long packets = whole_number<long long>(value).value_or(0);
      if (stream_type == "audio") {
        media.audio_packets += packets;
      } else if (stream_type == "video") {
        media.video_packets += packets;
      }
    } else if (key == "sample_rate") {
      // The first audio stream with a readable rate sets it; later ones do not change it.
      if (stream_type == "audio" && media.sample_rate == 0) {
        media.sample_rate = whole_number<int>(value).value_or(0);
      }
    } else if (key == "format_name") {
      media.format_name = std::string(value);
    } else if (key == "duration") {
      // Both argument lists that feed this reader ask for `duration` of the container only. Asking
      // for it per stream as well would let whichever came last win. "N/A" leaves the length
      // unknown.
      if (auto seconds = parse_strict_decimal(value); seconds && std::isfinite(*seconds)) {
        media.seconds = *seconds;
      }
    }
  }
  return media;
}

std::vector<std::string> written_media_probe_args(bool whole_file) {
  std::vector<std::string> args = {"-v", "error", "-count_packets"};
  if (!whole_file) {
    // ffprobe's interval for "from the start, this many packets". The packets of all streams share
    // that number, so a stream that starts late can show a count of 0.
    args.insert(args.end(), {"-read_intervals", "%+#" + std::to_string(kLeadingPackets)});
  }
  args.insert(args.end(),
              {"-show_entries",
               "stream=codec_type,sample_rate,nb_read_packets:format=format_name,duration", "-of",
               "default=noprint_wrappers=1"});
  return args;
}

std::optional<WrittenMedia> probe_written_media(const std::optional<fs::path>& ffprobe,
                                                const fs::path& file, bool whole_file) {
  const auto output = runtime::run_media_probe(ffprobe, file, written_media_probe_args(whole_file));
  if (!output) {
    return std::nullopt;
  }
  return read_written_media(*output);
}

// Tries the cheap look at the first packets, then reads the whole file only where that look cannot
// settle the matter. None means a probe gave no output, which differs from a file read with zero
// packets.
std::optional<WrittenMedia> probe_written_media_for(const std::optional<fs::path>& ffprobe,
                                                    const fs::path& file,
                                                    const ExpectedMedia& expected) {
  // Named as a raw AAC stream: read whole at once.
  if (text::ascii_lower(file.extension().string()) == ".aac") {
    return probe_written_media(ffprobe, file, true);
  }
  std::optional<WrittenMedia> leading = probe_written_media(ffprobe, file, false);
  if (!leading) {
    return leading;
  }
  // A raw ADTS stream's length is its packets; a wanted stream missing from the first packets
  // may only start later.
  const bool needs_whole = is_adts(*leading) || (expected.audio && leading->audio_packets <= 0) ||
                           (expected.video && leading->video_packets <= 0);
  return needs_whole ? probe_written_media(ffprobe, file, true) : leading;
}

// This is ffprobe's name for the raw stream. AAC sound inside an MP4 reports the MP4's format name
// and so does not count here.
bool is_adts(const WrittenMedia& media) { return media.format_name == "aac"; }

std::optional<double> written_media_seconds(const WrittenMedia& media) {
  if (is_adts(media) && media.sample_rate > 0) {
    // 469 packets at 48000 Hz make 469 * 1024 / 48000, about 10.0 s. This holds only when the
    // packets of the whole file were counted; without a sample rate the container's own length is
    // used.
    return static_cast<double>(media.audio_packets) * kAacFrameSamples / media.sample_rate;
  }
  return media.seconds;
}

// The tolerance comes from `expected`, so the arguments cannot be swapped: 21.05 s does not fit an
// expected 20 s (1 s allowed), while 20 s fits an expected 21.05 s.
bool media_length_fits(double actual, double expected) {
  return std::abs(actual - expected) <= length_tolerance(expected);
}

bool has_even_streams(const MediaFacts& facts) {
  // Each stream is held against the file's length, not against the other stream, so in a 60 s file
  // a sound of 58 s and a video of 62 s both pass. An unknown length makes the answer false.
  return facts.seconds && facts.audio_seconds && facts.video_seconds &&
         media_length_fits(*facts.audio_seconds, *facts.seconds) &&
         media_length_fits(*facts.video_seconds, *facts.seconds);
}

std::vector<std::string> stream_ends_probe_args(double from_seconds) {
  std::vector<std::string> args = {"-v", "error"};
  if (from_seconds > 0) {
    args.insert(args.end(), {"-read_intervals", number_text(from_seconds) + "%"});
  }
  // The section markers stay in this output, unlike in written_media_probe_args, because
  // read_stream_ends finds the bounds of packets and streams by them.
  args.insert(args.end(), {"-show_entries",
                           "packet=stream_index,pts_time,dts_time,duration_time:stream=index,"
                           "codec_type",
                           "-of", "default"});
  return args;
}

std::vector<std::string> timed_media_probe_args(double from_seconds) {
  std::vector<std::string> args = {"-v", "error", "-count_packets"};
  if (from_seconds > 0) {
    // Two intervals in one run: the leading packets, then everything from `from_seconds` to the
    // end. At 0 no interval is given, so one full pass yields both the counts and the ends.
    args.insert(args.end(), {"-read_intervals", "%+#" + std::to_string(kLeadingPackets) + "," +
                                                    number_text(from_seconds) + "%"});
  }
  args.insert(args.end(), {"-show_entries",
                           "packet=stream_index,pts_time,dts_time,duration_time:stream=index,"
                           "codec_type,sample_rate,nb_read_packets:format=format_name,duration",
                           "-of", "default"});
  return args;
}

// Collects each packet's end under its stream index first and matches the indexes to kinds
// afterwards. Ends already in `media` are only ever moved later, so a second call with another
// probe's output adds to the first.
void read_stream_ends(std::string_view probe_output, WrittenMedia& media) {
  // ffprobe lists the packets before the streams that tell their kinds.
  std::vector<std::pair<std::string, double>> packet_ends;
  std::vector<std::pair<std::string, std::string>> kinds;
  std::string index;
  std::optional<double> start;
  double duration = 0;
  std::string kind;
  for (std::string_view line : text::split_lines(probe_output)) {
    line = text::trim(line);
    if (line == "[PACKET]" || line == "[STREAM]") {
      // Without this reset a packet lacking a time or a duration would inherit the one before it.
      index.clear();
      start.reset();
      duration = 0;
      kind.clear();
      continue;
    }
    if (line == "[/PACKET]") {
      // A packet with neither timestamp has no place in time and is dropped; one without a
      // duration ends where it starts.
      if (start) {
        packet_ends.emplace_back(index, *start + duration);
      }
      continue;
    }
    if (line == "[/STREAM]") {
      kinds.emplace_back(index, kind);
      continue;
    }
    const std::optional<ProbeEntry> entry = probe_entry(line);
    if (!entry) {
      continue;
    }
    const std::string_view key = entry->key;
    const std::string_view value = entry->value;
    const std::optional<double> number = parse_strict_decimal(value);
    const bool is_time = number && std::isfinite(*number);
    if (key == "stream_index" || key == "index") {
      index = std::string(value);
    } else if (key == "codec_type") {
      kind = std::string(value);
    } else if ((key == "pts_time" || key == "dts_time") && is_time) {
      // Takes the later of the two timestamps: pts 59.96, dts 59.88 and a duration of 0.04 give an
      // end of 60.00.
      start = std::max(start.value_or(*number), *number);
    } else if (key == "duration_time" && is_time && *number > 0) {
      duration = *number;
    }
  }
  for (const auto& packet_end : packet_ends) {
    const auto& [stream, end] = packet_end;
    const auto found = std::find_if(kinds.begin(), kinds.end(), [&](const auto& known) {
      return known.first == packet_end.first;
    });
    if (found == kinds.end()) {
      continue;
    }
    // Streams of other kinds, such as subtitles, have no slot and do not count towards either end.
    std::optional<double>* slot = found->second == "audio"   ? &media.audio_end_seconds
                                  : found->second == "video" ? &media.video_end_seconds
                                                             : nullptr;
    if (slot != nullptr) {
      *slot = std::max(slot->value_or(end), end);
    }
  }
}

// The caller's own sentences come first, the more specific `unwritten_reason` ahead of
// `empty_reason`. When both kinds are wanted, the general sentence speaks of the video.
std::string nothing_written_reason(const ExpectedMedia& expected) {
  if (!expected.unwritten_reason.empty()) {
    return expected.unwritten_reason;
  }
  if (!expected.empty_reason.empty()) {
    return expected.empty_reason;
  }
  if (expected.video) {
    return "No video came out of this file.";
  }
  return expected.audio ? "No audio came out of this file." : "Nothing came out of this file.";
}

bool is_empty_output_reason(std::string_view reason, const ExpectedMedia& expected) {
  // Compares whole sentences, so `expected` must be the one the reason was made from.
  // `empty_reason` is tested separately because a set `unwritten_reason` hides it in
  // nothing_written_reason, while an unreadable file still fails with it.
  return reason == kNotReadBackText || reason == nothing_written_reason(expected) ||
         (!expected.empty_reason.empty() && reason == expected.empty_reason);
}

// Tests run from the coarsest to the finest, and the first that fails gives the reason:
// unreadable, a wanted kind without packets, no length, a wrong total length, then the sound's end
// and the video's.
Result<void> judge_written_media(const std::optional<WrittenMedia>& media,
                                 const ExpectedMedia& expected) {
  if (!media) {
    // Containers holding no packet at all are often unreadable.
    return make_error(expected.empty_reason.empty() ? kNotReadBackText : expected.empty_reason);
  }
  if ((expected.video && media->video_packets <= 0) ||
      (expected.audio && media->audio_packets <= 0)) {
    return make_error(nothing_written_reason(expected));
  }
  const std::optional<double> seconds = written_media_seconds(*media);
  if (seconds && !(*seconds > 0)) {
    return make_error(nothing_written_reason(expected));
  }
  // Skipped when either length is unknown, so a file that states no length passes on its packets
  // alone.
  if (seconds && expected.seconds && !media_length_fits(*seconds, *expected.seconds)) {
    return make_error("The new file is " + seconds_text(*seconds) + " long where " +
                      seconds_text(*expected.seconds) + " were expected.");
  }
  // A container usually lasts as long as its longest stream, so 40 s of sound beside 60 s of video
  // passes the total length test and is caught only here.
  if (times_each_stream(expected)) {
    if (auto refusal = stream_length_refusal(media->audio_end_seconds, *expected.seconds,
                                             "sound", expected.audio_source)) {
      return make_error(*refusal);
    }
    if (auto refusal = stream_length_refusal(media->video_end_seconds, *expected.seconds,
                                             "video", expected.video_source)) {
      return make_error(*refusal);
    }
  }
  return ok_result();
}

// A duration counts only while the last codec_type was a wanted kind. Durations that are "N/A",
// zero or negative are ignored, and none is returned when no wanted stream states a usable one.
std::optional<double> longest_stream_seconds(std::string_view probe_output, bool of_audio,
                                             bool of_video) {
  std::optional<double> longest;
  bool is_kept = false;
  for (std::string_view line : text::split_lines(probe_output)) {
    line = text::trim(line);
    if (line.starts_with("codec_type=")) {
      const std::string_view type = line.substr(11);
      is_kept = (of_audio && type == "audio") || (of_video && type == "video");
    } else if (is_kept && line.starts_with("duration=")) {
      const auto seconds = parse_strict_decimal(line.substr(9));
      if (seconds && std::isfinite(*seconds) && *seconds > 0) {
        longest = std::max(longest.value_or(*seconds), *seconds);
      }
    }
  }
  return longest;
}

std::optional<double> kept_streams_length(const MediaFacts& facts, const fs::path& media,
                                          const std::optional<fs::path>& ffprobe,
                                          bool keeps_audio, bool keeps_video,
                                          const runtime::CancelFlag& cancel) {
  if (!ffprobe) {
    return std::nullopt;
  }
  // A kind the input does not have counts as kept. With nothing dropped, the length of the whole
  // file is also that of the output.
  const bool keeps_every_kind =
      (!facts.streams.audio || keeps_audio) && (!facts.streams.video || keeps_video);
  if (keeps_every_kind) {
    return media_length_to_place(facts, media, ffprobe, cancel);
  }
  // The container's length may be a dropped stream's: a cover picture, a longer sound.
  const auto streams = query_clip_entries(ffprobe, media, "stream=codec_type,duration");
  const std::optional<double> stated =
      streams ? longest_stream_seconds(*streams, keeps_audio, keeps_video) : std::nullopt;
  // A confirmed length spares the further measuring below; with no stated length there is nothing
  // to limit.
  if (!stated || facts.is_length_confirmed) {
    return stated;
  }
  // A stream cannot play longer than the whole file does.
  const std::optional<double> played = media_length_to_place(facts, media, ffprobe, cancel);
  // A stated 65 s in a file that plays 60 s gives 60, a stated 40 s stays 40. If the file's length
  // cannot be found, the stated one stands.
  return played ? std::min(*stated, *played) : stated;
}

runtime::OutputCheck media_output_check(const std::optional<fs::path>& ffprobe,
                                        const ExpectedMedia& expected) {
  if (!expected.audio && !expected.video) {
    // With neither kind expected there is nothing to hold the file against, so it is accepted
    // unprobed.
    return [](const fs::path&) { return ok_result(); };
  }
  // Both values are copied into the check, as it runs after this call has returned and the
  // references may be gone by then.
  return [ffprobe, expected](const fs::path& partial) {
    // Without an ffprobe the file is accepted unread, instead of failing each run for want of the
    // tool.
    if (!ffprobe) {
      return ok_result();
    }
    return judge_written_media(times_each_stream(expected)
                                   ? probe_timed_media(ffprobe, partial, expected)
                                   : probe_written_media_for(ffprobe, partial, expected),
                               expected);
  };
}

}  // namespace corvanthel::tools
