// The probe of a written media file and the verdict on it.
#include "core/tools/media/media_output_check.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "core/runtime/input_discovery.hpp"
#include "core/text.hpp"
#include "core/tools/media/media_args.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

namespace {

// Samples in one AAC frame, which is one ADTS packet.
constexpr double kAacFrameSamples = 1024;

template <typename Number>
std::optional<Number> whole_number(std::string_view text) {
  Number value{};
  const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || read.ec != std::errc() || read.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::string seconds_text(double seconds) {
  return number_text(std::round(seconds * 10) / 10) + " s";
}

}  // namespace

WrittenMedia read_written_media(std::string_view probe_output) {
  WrittenMedia media;
  std::string_view stream_type;
  for (std::string_view line : text::split_lines(probe_output)) {
    line = text::trim(line);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      continue;
    }
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key == "codec_type") {
      stream_type = value;
      media.has_audio = media.has_audio || value == "audio";
      media.has_video = media.has_video || value == "video";
    } else if (key == "nb_read_packets") {
      const long long packets = whole_number<long long>(value).value_or(0);
      if (stream_type == "audio") {
        media.audio_packets += packets;
      } else if (stream_type == "video") {
        media.video_packets += packets;
      }
    } else if (key == "sample_rate") {
      if (stream_type == "audio" && media.sample_rate == 0) {
        media.sample_rate = whole_number<int>(value).value_or(0);
      }
    } else if (key == "format_name") {
      media.format_name = std::string(value);
    } else if (key == "duration") {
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

bool is_adts(const WrittenMedia& media) { return media.format_name == "aac"; }

std::optional<double> written_media_seconds(const WrittenMedia& media) {
  if (is_adts(media) && media.sample_rate > 0) {
    return static_cast<double>(media.audio_packets) * kAacFrameSamples / media.sample_rate;
  }
  return media.seconds;
}

bool media_length_fits(double actual, double expected) {
  return std::abs(actual - expected) <= std::max(0.5, 0.05 * expected);
}

std::string nothing_written_reason(const ExpectedMedia& expected) {
  if (!expected.empty_reason.empty()) {
    return expected.empty_reason;
  }
  if (expected.video) {
    return "No video came out of this file.";
  }
  return expected.audio ? "No audio came out of this file." : "Nothing came out of this file.";
}

Result<void> judge_written_media(const std::optional<WrittenMedia>& media,
                                 const ExpectedMedia& expected) {
  if (!media) {
    // Containers holding no packet at all are often unreadable.
    return make_error(expected.empty_reason.empty() ? "The new file could not be read back."
                                                    : expected.empty_reason);
  }
  if ((expected.video && media->video_packets <= 0) ||
      (expected.audio && media->audio_packets <= 0)) {
    return make_error(nothing_written_reason(expected));
  }
  const std::optional<double> seconds = written_media_seconds(*media);
  if (seconds && !(*seconds > 0)) {
    return make_error(nothing_written_reason(expected));
  }
  if (seconds && expected.seconds && !media_length_fits(*seconds, *expected.seconds)) {
    return make_error("The new file is " + seconds_text(*seconds) + " long where " +
                      seconds_text(*expected.seconds) + " were expected.");
  }
  return ok_result();
}

runtime::OutputCheck media_output_check(const std::optional<fs::path>& ffprobe,
                                        const ExpectedMedia& expected) {
  if (!expected.audio && !expected.video) {
    return [](const fs::path&) { return ok_result(); };
  }
  return [ffprobe, expected](const fs::path& partial) {
    if (!ffprobe) {
      return ok_result();
    }
    return judge_written_media(probe_written_media_for(ffprobe, partial, expected), expected);
  };
}

}  // namespace corvanthel::tools
