// The bar during the long ffmpeg run of each media tool that is not a per-file conversion: it
// moves with ffmpeg's own progress, on real helpers and short fixtures.
// real_helpers: MediaProgress
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/jobs/tool_entry.hpp"
#include "core/tools/media/audio_edit.hpp"
#include "core/tools/media/video_edit.hpp"
#include "core/tools/media/video_from_audio.hpp"
#include "core/tools/media/video_merge.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The fixtures every case draws on: three 4 s clips (one a Matroska file, whose header states no
// stream's length; long enough for frames to come out of the encoder's look-ahead one by one), a
// 2 s tone, a second tone and two pictures.
struct Fixtures {
  // The methods only join names to this folder, so the same struct serves the shared fixtures and
  // the copies of each case. A new file here also needs a place in SetUpTestSuite and in the copy
  // list of the test.
  fs::path dir;
  fs::path clip() const { return dir / "a.mp4"; }
  fs::path matroska_clip() const { return dir / "c.mkv"; }
  fs::path other_clip() const { return dir / "b.mp4"; }
  fs::path tone() const { return dir / "tone.wav"; }
  fs::path other_tone() const { return dir / "tone2.wav"; }
  fs::path picture() const { return dir / "p.png"; }
  fs::path other_picture() const { return dir / "q.png"; }
};

struct ProgressCase {
  const char* name;
  // A function, not the entry itself, so the tool is looked up when the test runs and not while
  // the table is being filled.
  const jobs::ToolEntry& (*tool)();
  // Built late for the same reason: the working folder of a case does not exist until its test
  // starts.
  std::function<jobs::JobRequest(const Fixtures& fixtures)> request;
};

jobs::JobRequest request_of(std::string tool_id, std::vector<fs::path> inputs,
                            std::map<std::string, std::string> options) {
  jobs::JobRequest request;
  request.tool_id = std::move(tool_id);
  request.inputs = std::move(inputs);
  request.options = std::move(options);
  return request;
}

jobs::JobRequest from_audio(const Fixtures& f, std::vector<fs::path> visuals,
                            std::map<std::string, std::string> options) {
  jobs::JobRequest request = request_of("video_from_audio", {f.tone()}, std::move(options));
  request.visual_inputs = std::move(visuals);
  request.output_dir = f.dir / "out";
  // Set after the case's own options and so replaces a destination_mode given there; it has to
  // agree with the output_dir above.
  request.options["destination_mode"] = "output_directory";
  return request;
}

jobs::JobRequest merged(const Fixtures& f, std::map<std::string, std::string> options) {
  jobs::JobRequest request =
      request_of("video_merge", {f.clip(), f.other_clip()}, std::move(options));
  request.output = f.dir / "out/all.mp4";
  return request;
}

const ProgressCase kCases[] = {
    {"EditVideo", video_edit_tool,
     [](const Fixtures& f) {
       return request_of("video_edit", {f.clip()},
                         {{"operations", R"([{"kind":"fade","fade_in_seconds":0.5,)"
                                         R"("fade_out_seconds":0.5,"also_fade_audio":true}])"}});
     }},
    {"EditVideoByTheHeadersLength", video_edit_tool,
     [](const Fixtures& f) {
       // No stream of this file states a length, so the bar cannot take its end from a stream and
       // has to find it elsewhere.
       return request_of("video_edit", {f.matroska_clip()}, {{"operations", R"([{"kind":"mute"}])"}});
     }},
    {"FromAudioOnePicture", video_from_audio_tool,
     [](const Fixtures& f) { return from_audio(f, {f.picture()}, {}); }},
    {"FromAudioPicturesWithFades", video_from_audio_tool,
     [](const Fixtures& f) {
       return from_audio(f, {f.picture(), f.other_picture()},
                         {{"image_duration_seconds", "1"},
                          {"transition", "fade"},
                          {"transition_duration_seconds", "0.3"}});
     }},
    {"FromAudioPictureAndClip", video_from_audio_tool,
     [](const Fixtures& f) {
       return from_audio(f, {f.picture(), f.clip()}, {{"image_duration_seconds", "1"}});
     }},
    {"CombineByStreamCopy", video_merge_tool, [](const Fixtures& f) { return merged(f, {}); }},
    {"CombineWithAFade", video_merge_tool,
     [](const Fixtures& f) {
       // A fade needs newly made frames, so this case goes through the encoder, unlike the one
       // before it, which leaves the options at their defaults.
       return merged(f, {{"gap_transitions", "fade"},
                         {"gap_durations", "0.5"},
                         {"prefer_stream_copy", "false"}});
     }},
    {"AudioJoinThenNormalize", audio_edit_tool,
     [](const Fixtures& f) {
       // Two operations in one request: the bar must not fall back when the second begins.
       jobs::JobRequest request =
           request_of("audio_edit", {f.tone(), f.other_tone()},
                      {{"destination_mode", "output_directory"},
                       {"operations", R"([{"kind":"merge"},{"kind":"normalize"}])"}});
       request.output_dir = f.dir / "joined";
       return request;
     }},
};

class MediaProgress : public ::testing::TestWithParam<ProgressCase> {
 protected:
  // Runs once before the first case, as making the clips takes far longer than copying them. It
  // also runs before tools_ exists, so that variable is not yet held clear here.
  static void SetUpTestSuite() {
    fixtures_dir_ = new TempDir;
    const Fixtures f{fixtures_dir_->path()};
    testing::make_clip(f.clip(), {.seconds = 4.0});
    testing::make_clip(f.other_clip(), {.seconds = 4.0});
    testing::make_clip(f.matroska_clip(), {.seconds = 4.0});
    testing::make_tone(f.tone(), 2.0);
    testing::make_tone(f.other_tone(), 2.0, 48000);
    testing::run_ffmpeg("-f lavfi -i color=c=red:s=320x240 -frames:v 1 " +
                        testing::shell_quoted(f.picture()));
    // Tall where the first picture is wide, so the cases that show both have to fit two shapes
    // into one frame.
    testing::run_ffmpeg("-f lavfi -i color=c=blue:s=200x400 -frames:v 1 " +
                        testing::shell_quoted(f.other_picture()));
  }
  static void TearDownTestSuite() {
    delete fixtures_dir_;
    fixtures_dir_ = nullptr;
  }

  testing::ScopedEnv tools_{"CORVANTHEL_TOOLS_DIR", std::nullopt};
  static inline TempDir* fixtures_dir_ = nullptr;
};

// Between the tool's first and last reports the bar takes several values of its own, each
// further on than the one before, never past the end; a file's progress goes with its name.
TEST_P(MediaProgress, TheBarMovesWithFfmpeg) {
  const ProgressCase& c = GetParam();
  TempDir work;
  // Each case works on copies in a folder of its own: some requests name no place for the output,
  // and nothing a tool writes may reach the fixtures the other cases share.
  for (const char* name : {"a.mp4", "b.mp4", "c.mkv", "tone.wav", "tone2.wav", "p.png", "q.png"}) {
    fs::copy_file(fixtures_dir_->path() / name, work.path() / name);
  }
  std::vector<jobs::JobProgress> updates;
  jobs::JobContext context;
  context.progress = [&](const jobs::JobProgress& update) { updates.push_back(update); };
  const jobs::RunResult result = c.tool().run(c.request(Fixtures{work.path()}), context);
  ASSERT_TRUE(result.ok) << result.message;
  // The loop below compares each report with the one before it, and the first and last must be two
  // different reports.
  ASSERT_GE(updates.size(), 2U);
  const float first = updates.front().progress;
  const float last = updates.back().progress;
  // A set, so a repeated value counts once. Reports of 0, 0.2, 0.2, 0.5, 0.8 and 1 leave 0.2, 0.5
  // and 0.8, just the three that are needed.
  std::set<float> between;
  for (std::size_t i = 1; i < updates.size(); ++i) {
    SCOPED_TRACE(updates[i].message);
    // Standing still is allowed, going back is not; whether the bar really moves is checked by the
    // count after the loop.
    EXPECT_GE(updates[i].progress, updates[i - 1].progress) << i;
    EXPECT_LE(updates[i].progress, 1.0F);
    // A file's own progress only beside the file's name.
    if (!updates[i].current_file) {
      EXPECT_FALSE(updates[i].current_file_progress) << i;
    }
    // Values equal to the first or the last are left out, so a tool that reports just its start
    // and its end does not pass.
    if (updates[i].progress > first && updates[i].progress < last) {
      between.insert(updates[i].progress);
    }
  }
  EXPECT_GE(between.size(), 3U) << updates.size() << " updates";
}

INSTANTIATE_TEST_SUITE_P(EachLongRun, MediaProgress, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProgressCase>& info) {
                           // The case's name becomes part of the test's name, so GoogleTest needs
                           // it to be unique and made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace corvanthel::tools
