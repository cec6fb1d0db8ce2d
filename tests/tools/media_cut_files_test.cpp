// Files cut short, whose header still states the whole length, and files whose header states
// none: every media tool reads them alike and works them by the length they play, on real helpers.
// real_helpers: MediaCutFile MediaUnstatedLength
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/tool_entry.hpp"
#include "core/text.hpp"
#include "core/tools/media/audio_convert.hpp"
#include "core/tools/media/video_convert.hpp"
#include "core/tools/media/audio_edit.hpp"
#include "core/tools/media/video_edit.hpp"
#include "core/tools/media/video_from_audio.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The first `share` of a clip of `seconds` (its index up front in an MP4), as a copy cut there.
void make_cut_clip(const fs::path& path, double seconds, double share) {
  const fs::path whole = path.parent_path() / ("whole" + path.extension().string());
  testing::run_ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25:duration=" +
                      std::to_string(seconds) + " -f lavfi -i sine=duration=" +
                      std::to_string(seconds) +
                      " -c:v libx264 -preset ultrafast -c:a aac -movflags +faststart " +
                      testing::shell_quoted(whole));
  const std::string bytes = testing::read_file(whole);
  testing::write_file(path, bytes.substr(0, static_cast<std::size_t>(bytes.size() * share)));
}

// How long a file plays, picture and sound decoded: ffmpeg's last reported output time.
std::optional<double> played_seconds(const fs::path& path) {
  const testing::ShellRun run = testing::run_shell(
      "ffmpeg -nostdin -v error -i " + testing::shell_quoted(path) +
      " -f null -progress pipe:1 - 2>/dev/null | grep '^out_time_us=[0-9]' | tail -n 1");
  const std::string line(text::trim(run.output));
  if (run.exit_code != 0 || line.empty()) {
    return std::nullopt;
  }
  return std::stod(line.substr(line.find('=') + 1)) / 1e6;
}

// A request of `tool` for `input`, its outputs into `folder`.
jobs::JobRequest into_folder(const jobs::ToolEntry& tool, const fs::path& input,
                             std::optional<std::string> preset,
                             std::map<std::string, std::string> options, const fs::path& folder) {
  jobs::JobRequest request;
  request.tool_id = std::string(tool.id);
  request.inputs = {input};
  request.preset = std::move(preset);
  request.options = std::move(options);
  request.options["destination_mode"] = "output_directory";
  request.output_dir = folder;
  return request;
}

struct CutCase {
  const char* name;
  const jobs::ToolEntry& (*tool)();
  const char* input;
  const char* preset;
  std::map<std::string, std::string> options;
};

const CutCase kCutCases[] = {
    {"Gif", video_convert_tool, "cut.mp4", "gif_small_fast", {{"output_format", "gif"}}},
    {"SoundOnly", video_convert_tool, "cut.mp4", "audio_only_balanced",
     {{"output_format", "audio_only"}}},
    {"Mp4", video_convert_tool, "cut.mp4", "mp4_balanced", {{"output_format", "mp4"}}},
    {"ConvertAudio", audio_convert_tool, "cut.mp4", "music_mp3", {}},
    {"TrimOfAMatroskaFile", video_edit_tool, "cut.mkv", "builtin-trim", {}},
};

class MediaCutFile : public ::testing::TestWithParam<CutCase> {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = new TempDir;
    // Headers of 6 s and 20 s over about a third of that.
    make_cut_clip(fixtures_->path() / "cut.mp4", 6, 0.35);
    make_cut_clip(fixtures_->path() / "cut.mkv", 20, 0.3);
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }

  testing::ScopedEnv tools_{"CORVANTHEL_TOOLS_DIR", std::nullopt};
  static inline TempDir* fixtures_ = nullptr;
};

// The tool finishes, and its file lasts what the input plays, not what its header says.
TEST_P(MediaCutFile, IsWorkedByTheLengthItPlays) {
  const CutCase& c = GetParam();
  TempDir work;
  const fs::path input = work / c.input;
  fs::copy_file(fixtures_->path() / c.input, input);
  const std::optional<double> played = played_seconds(input);
  ASSERT_TRUE(played.has_value());
  const jobs::JobRequest request =
      into_folder(c.tool(), input, c.preset, c.options, work / "out");
  const jobs::RunResult result = c.tool().run(request, jobs::JobContext{});
  ASSERT_TRUE(result.ok) << result.message
                         << (result.skipped_file_reasons.empty()
                                 ? std::string()
                                 : " " + result.skipped_file_reasons.front());
  ASSERT_EQ(result.output_count, 1);
  const std::optional<double> written = played_seconds(result.output_path);
  ASSERT_TRUE(written.has_value());
  EXPECT_NEAR(*written, *played, 0.5);
}

INSTANTIATE_TEST_SUITE_P(EachTool, MediaCutFile, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                           return std::string(info.param.name);
                         });

struct UnstatedCase {
  const char* name;
  const jobs::ToolEntry& (*tool)();
  std::optional<std::string> preset;
  std::map<std::string, std::string> options;
  bool with_picture = false;
};

const UnstatedCase kUnstatedCases[] = {
    {"ConvertAudio", audio_convert_tool, "music_mp3", {}},
    {"EditAudio", audio_edit_tool, std::nullopt, {{"operations", R"([{"kind":"normalize"}])"}}},
    {"VideoFromAudio", video_from_audio_tool, std::nullopt, {}, true},
};

class MediaUnstatedLength : public ::testing::TestWithParam<UnstatedCase> {
 protected:
  testing::ScopedEnv tools_{"CORVANTHEL_TOOLS_DIR", std::nullopt};
  TempDir work_;
};

// A FLAC written to a pipe states no length: each audio tool takes it and writes all it plays.
TEST_P(MediaUnstatedLength, IsTakenByEveryAudioTool) {
  const UnstatedCase& c = GetParam();
  const fs::path input = work_ / "piped.flac";
  ASSERT_EQ(testing::run_shell("ffmpeg -nostdin -v error -f lavfi -i sine=duration=2 -c:a flac "
                               "-f flac pipe:1 > " +
                               testing::shell_quoted(input))
                .exit_code,
            0);
  jobs::JobRequest request = into_folder(c.tool(), input, c.preset, c.options, work_ / "out");
  if (c.with_picture) {
    testing::run_ffmpeg("-f lavfi -i color=c=red:s=160x120 -frames:v 1 " +
                        testing::shell_quoted(work_ / "p.png"));
    request.visual_inputs = {work_ / "p.png"};
  }
  const jobs::RunResult result = c.tool().run(request, jobs::JobContext{});
  ASSERT_TRUE(result.ok) << result.message;
  ASSERT_EQ(result.output_count, 1);
  const std::optional<double> written = played_seconds(result.output_path);
  ASSERT_TRUE(written.has_value());
  EXPECT_NEAR(*written, 2.0, 0.2);
}

INSTANTIATE_TEST_SUITE_P(EachTool, MediaUnstatedLength, ::testing::ValuesIn(kUnstatedCases),
                         [](const ::testing::TestParamInfo<UnstatedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace corvanthel::tools
