// Media fixtures and facts through the real ffmpeg and ffprobe.
#include "kit/media_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <regex>

#include "kit/fake_helpers.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::testing {

namespace fs = std::filesystem;

// Makes small media files for tests and measures results, mostly by running ffmpeg and ffprobe
// through the shell and reading their text output. The makers build an argument string and pass it
// to run_ffmpeg(), which fails the current test on a bad exit code; the DSD maker assembles its
// file in memory instead. The measuring functions report a failed run as empty facts or no value,
// leaving the verdict to the test. The fake ffprobe answers with fixed text chosen by its
// arguments.
void add_media_ffprobe(FakeHelpers& fakes) {
  // The blanks around $* let a pattern match a whole word even at either end. The first matching
  // branch wins, so a call with -count_packets gets the full answer even if it also asks for
  // stream=codec_type.
  fakes.add_script("ffprobe",
                   "case \" $* \" in\n"
                   "  *' -count_packets '*) printf 'codec_type=video\\nnb_read_packets=1\\n"
                   "codec_type=audio\\nsample_rate=48000\\nnb_read_packets=1\\n"
                   "format_name=fake\\n' ;;\n"
                   "  *stream=codec_type*) printf 'codec_type=video\\ncodec_type=audio\\n' ;;\n"
                   "  *stream=nb_read_frames*) printf 'nb_read_frames=1\\n' ;;\n"
                   "  *) printf 'duration=1.000000\\n' ;;\n"
                   "esac\n");
}

void run_ffmpeg(const std::string& args) {
  const ShellRun run = run_shell("ffmpeg -nostdin -hide_banner -v error -y " + args + " 2>&1");
  // ASSERT_EQ returns from this function only: the test is marked as failed, but the calling maker
  // carries on with its next statement.
  ASSERT_EQ(run.exit_code, 0) << args << "\n" << run.output;
}

void make_tone(const fs::path& path, double seconds, int sample_rate, int channels) {
  fs::create_directories(path.parent_path());
  run_ffmpeg("-f lavfi -i 'sine=frequency=440:sample_rate=" + std::to_string(sample_rate) +
             ":duration=" + std::to_string(seconds) + "' -ac " + std::to_string(channels) + " " +
             shell_quoted(path));
}

void make_clip(const fs::path& path, const ClipSpec& spec) {
  fs::create_directories(path.parent_path());
  const std::string seconds = std::to_string(spec.seconds);
  std::string args = "-f lavfi -i testsrc=size=" + std::to_string(spec.width) + "x" +
                     std::to_string(spec.height) + ":rate=" + std::to_string(spec.rate) +
                     ":duration=" + seconds;
  if (spec.has_sound) {
    // ffmpeg applies options to the next file named, so the codec options must follow the last -i
    // to count for the output.
    args += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + seconds +
            " -c:a aac";
  }
  run_ffmpeg(args + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + shell_quoted(path));
}

void make_speex_media(const fs::path& path, double seconds, bool has_picture) {
  fs::create_directories(path.parent_path());
  const std::string length = std::to_string(seconds);
  std::string args = "-f lavfi -i sine=frequency=440:sample_rate=16000:duration=" + length;
  if (has_picture) {
    args += " -f lavfi -i testsrc=size=160x120:rate=25:duration=" + length +
            " -c:v libx264 -preset ultrafast -pix_fmt yuv420p";
  }
  args += " -c:a libspeex";
  // The .m4a extension would make ffmpeg choose its iPod flavour of MP4; -f mov overrides that
  // choice.
  if (path.extension() == ".m4a") {
    args += " -f mov";
  }
  run_ffmpeg(args + " " + shell_quoted(path));
}

void make_cut_media(const fs::path& path, const fs::path& whole, bool has_picture) {
  const std::string picture_input =
      has_picture ? "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 " : "";
  const std::string picture_codec = has_picture ? "-c:v libx264 -pix_fmt yuv420p " : "";
  // faststart moves the index in front of the media data, so it survives the cut below. The folder
  // of the uncut file must already exist, as nothing here creates it.
  run_ffmpeg(picture_input + "-f lavfi -i sine=d=3 " + picture_codec +
             "-c:a aac -movflags +faststart " + shell_quoted(whole));
  const std::string bytes = read_file(whole);
  // Keeps the four letters of "mdat" and 16 bytes after them: found at offset 3000, the copy is
  // 3020 bytes long.
  write_file(path, bytes.substr(0, bytes.find("mdat") + 20));
}

void make_dsd_media(const fs::path& path, double seconds) {
  constexpr std::uint32_t kBitsPerSecond = 5'644'800;  // DSD128
  constexpr std::uint32_t kChannels = 2;
  constexpr std::uint32_t kBlockBytes = 4096;
  // Rounds up to whole blocks per channel: 0.2 s needs 141120 bytes, or 34.45 blocks, so 35 are
  // written and the recording lasts about 0.203 s.
  const auto blocks = static_cast<std::uint64_t>(
      std::ceil(seconds * kBitsPerSecond / 8 / kBlockBytes));
  const std::uint64_t data_bytes = blocks * kBlockBytes * kChannels;
  std::string file;
  // Writes the lowest byte first, as DSF requires: 4096 in four bytes becomes 00 10 00 00.
  const auto put = [&file](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      file.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
  };
  // The sizes of the DSD chunk, the fmt chunk and the data chunk's own header, 92 bytes together.
  // Each must match the bytes put below, since the total file size is written before the rest
  // exists.
  constexpr std::uint64_t kHeaderBytes = 28 + 52 + 12;
  file += "DSD ";
  put(28, 8);
  put(kHeaderBytes + data_bytes, 8);
  put(0, 8);  // no metadata
  file += "fmt ";
  put(52, 8);
  put(1, 4);  // format version
  put(0, 4);  // raw DSD
  put(2, 4);  // stereo
  put(kChannels, 4);
  put(kBitsPerSecond, 4);
  put(1, 4);  // bits per sample, least significant first
  // Samples per channel, padding included: 35 blocks give 1146880.
  put(blocks * kBlockBytes * 8, 8);
  put(kBlockBytes, 4);
  put(0, 4);
  file += "data";
  put(12 + data_bytes, 8);
  // The DSD idle pattern: silence.
  file.append(data_bytes, static_cast<char>(0x69));
  fs::create_directories(path.parent_path());
  write_file(path, file);
}

AudioFacts probe_audio(const fs::path& path) {
  const ShellRun run = run_shell(
      "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,channels,sample_rate "
      "-of default=noprint_wrappers=1 " +
      shell_quoted(path));
  AudioFacts facts;
  if (run.exit_code != 0) {
    return facts;
  }
  // Each key is searched for by itself, so their order does not matter and a missing one keeps its
  // default. A file without sound thus gives empty facts as well.
  std::smatch match;
  if (std::regex_search(run.output, match, std::regex("codec_name=(\\S+)"))) {
    facts.codec = match[1];
  }
  if (std::regex_search(run.output, match, std::regex("channels=(\\d+)"))) {
    facts.channels = std::stoi(match[1]);
  }
  if (std::regex_search(run.output, match, std::regex("sample_rate=(\\d+)"))) {
    facts.sample_rate = std::stoi(match[1]);
  }
  return facts;
}

std::optional<double> decoded_seconds(const fs::path& path) {
  const ShellRun run = run_shell("ffmpeg -nostdin -v error -i " + shell_quoted(path) +
                                 " -map 0:a:0 -f null -progress pipe:1 - 2>/dev/null");
  std::optional<double> seconds;
  const std::regex line("out_time_us=(\\d+)");
  // ffmpeg reports its progress repeatedly, so the last match is the full length: 1000000
  // microseconds become 1.0. Values that are not plain digits, such as N/A, are passed over.
  for (std::sregex_iterator it(run.output.begin(), run.output.end(), line), end; it != end;
       ++it) {
    seconds = std::stod((*it)[1]) / 1e6;
  }
  if (run.exit_code != 0) {
    return std::nullopt;
  }
  return seconds;
}

std::optional<double> mean_volume_db(const fs::path& path, double start, double seconds) {
  // -ss and -t stand before -i, so they limit what is read from the input. volumedetect reports
  // through the log on stderr, hence the default log level and 2>&1.
  const ShellRun run = run_shell("ffmpeg -nostdin -hide_banner -ss " + std::to_string(start) +
                                 " -t " + std::to_string(seconds) + " -i " + shell_quoted(path) +
                                 " -af volumedetect -f null - 2>&1");
  std::smatch match;
  if (run.exit_code != 0 ||
      !std::regex_search(run.output, match, std::regex("mean_volume: (-?[0-9.]+|-inf) dB"))) {
    return std::nullopt;
  }
  // Total silence becomes a finite -200 dB, so callers can compare it like other levels.
  return match[1] == "-inf" ? -200.0 : std::stod(match[1]);
}

}  // namespace corvanthel::testing
