// The reasons the media tools give for an input they cannot work, across the tools: sound or
// pictures that do not decode, a file removed before its turn, and one this user may not open.
// real_helpers: MediaReasonsReal
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "core/jobs/job_runner.hpp"
#include "core/tools/media/media_probe.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/test_kit.hpp"
#include "kit/tool_requests.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// One tool's request on `input`, its outputs beside it.
struct ReasonCase {
  const char* name;
  const char* tool_id;
  const char* extension;  // of the input it is given
  std::function<void(jobs::JobRequest& request)> set_up;
};

const ReasonCase kTools[] = {
    {"convert_audio", "audio_convert", "m4a", [](jobs::JobRequest&) {}},
    {"edit_audio_silence", "audio_edit", "m4a",
     [](jobs::JobRequest& request) {
       request.options["operations"] = R"([{"kind":"remove_silence"}])";
     }},
    {"convert_video", "video_convert", "mp4",
     [](jobs::JobRequest& request) { request.preset = "mp4_small_file"; }},
    {"convert_video_sound", "video_convert", "mp4",
     [](jobs::JobRequest& request) {
       request.preset = "audio_only_small_file";
       request.options["output_format"] = "audio";
     }},
    {"lossless_mkv", "video_convert", "mp4",
     [](jobs::JobRequest& request) {
       request.preset = "mkv_lossless_archive";
       request.options["output_format"] = "mkv";
     }},
    {"edit_video", "video_edit", "mp4",
     [](jobs::JobRequest& request) { request.options["operations"] = R"([{"kind":"rotate"}])"; }},
};

// What the tool gives for a copy of an input cut just past the start of its sound and
// pictures; an input removed once the job has started, and one refused, give kInputGoneText
// and kInputRefusedText with every tool.
const char* const kCutReasons[] = {
    kNoReadableSoundText,   kNoReadableSoundText,   kNoReadablePictureText,
    kNoReadableSoundText,   kNoReadablePictureText, kNoReadablePictureText,
};

class MediaReasonsReal : public ::testing::TestWithParam<std::size_t> {
 protected:
  testing::ScopedEnv tools_{"CORVANTHEL_TOOLS_DIR", std::nullopt};
  TempDir dir_;

  jobs::RunResult run(const ReasonCase& tool, const fs::path& input,
                      const jobs::JobContext& context = {}) {
    jobs::JobRequest request;
    request.tool_id = tool.tool_id;
    request.inputs = {input};
    request.options = {{"conflict_mode", "overwrite"}};
    tool.set_up(request);
    return jobs::run_job(request, context, tool_table());
  }
};

TEST_P(MediaReasonsReal, CutGoneAndRefusedInputsAreSaidAsSuch) {
  const ReasonCase& tool = kTools[GetParam()];

  const std::string extension = tool.extension;
  const fs::path whole = dir_ / ("whole." + extension);
  const fs::path cut = dir_ / ("cut." + extension);
  testing::make_cut_media(cut, whole, extension == "mp4");
  const jobs::RunResult from_cut = run(tool, cut);
  EXPECT_FALSE(from_cut.ok);
  EXPECT_EQ(from_cut.skipped_file_reasons, std::vector<std::string>{kCutReasons[GetParam()]})
      << testing::failure_text(from_cut);

  jobs::JobContext context;
  // Removed as its own turn opens, once the job is planned.
  context.progress = [&](const jobs::JobProgress& update) {
    if (update.current_file) {
      fs::remove(whole);
    }
  };
  const jobs::RunResult from_gone = run(tool, whole, context);
  EXPECT_FALSE(from_gone.ok);
  EXPECT_EQ(from_gone.skipped_file_reasons, std::vector<std::string>{kInputGoneText})
      << testing::failure_text(from_gone);

  const testing::ScopedFileFault refused(
      [&](platform::FileOperation operation, const fs::path& path) {
        const bool is_refused = operation == platform::FileOperation::open_file && path == cut;
        return platform::FileFault{.error_number = is_refused ? EACCES : 0};
      });
  const jobs::RunResult from_refused = run(tool, cut);
  EXPECT_FALSE(from_refused.ok);
  EXPECT_EQ(from_refused.skipped_file_reasons, std::vector<std::string>{kInputRefusedText})
      << testing::failure_text(from_refused);
}

INSTANTIATE_TEST_SUITE_P(EachTool, MediaReasonsReal,
                         ::testing::Range<std::size_t>(0, std::size(kTools)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(kTools[info.param].name);
                         });

}  // namespace
}  // namespace corvanthel::tools
