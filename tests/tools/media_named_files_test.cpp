// Files that a video edit or a combine hands ffmpeg as named must be regular files: a FIFO, a
// folder or a missing file is refused in the tool's words before ffmpeg starts (a FIFO would
// otherwise hold the job until it is stopped).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/jobs/job_runner.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// An ffmpeg that logs each run and writes its output.
constexpr const char* kLoggingFfmpeg =
    "echo run >> \"$0.runs\"\nfor last; do :; done\necho made > \"$last\"\n";

// Dumping through Json adds the quotes and escapes the text, so the result can be joined straight
// into the raw JSON literals below. The path holding a NUL depends on this, since it has to reach
// the tool as an escape inside the string.
std::string json_text(const fs::path& path) { return Json(path.string()).dump(); }

TEST(MediaNamedFiles, RefusedBeforeFfmpegStarts) {
  TempDir dir;
  testing::FakeHelpers fakes;
  testing::add_media_ffprobe(fakes);
  // The script appends to a file named after itself, so a run leaves ffmpeg.runs in the fakes'
  // folder. The cases below look for that file.
  fakes.add_script("ffmpeg", kLoggingFfmpeg);
  testing::write_file(dir / "a.mp4", "clip");
  testing::write_file(dir / "b.mp4", "clip");
  const fs::path fifo = dir / "waits.png";
  // Nothing opens the other end of this FIFO, so a plain open for reading would block. Without the
  // ASSERT a failed mkfifo would turn the FIFO cases into missing-file cases.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = dir / "folder.srt";
  fs::create_directories(folder);
  const fs::path missing = dir / "missing.mp3";
  // The system would read this as b.mp4.
  const fs::path cut_short = (dir / "b.mp4").string() + '\0' + ".srt";

  // The brackets are added here, so one argument may hold several operations parted by commas, as
  // the case with the mute does. The input clip is a good one, which leaves the named file as the
  // thing to refuse.
  const auto edit = [&](const std::string& operation) {
    jobs::JobRequest request;
    request.tool_id = "video_edit";
    request.inputs = {dir / "a.mp4"};
    request.options = {{"operations", "[" + operation + "]"}};
    return request;
  };
  // The file under test goes second, behind a regular clip, so a check of the first input alone
  // would not pass these cases.
  const auto combine = [&](const fs::path& second) {
    jobs::JobRequest request;
    request.tool_id = "video_merge";
    request.inputs = {dir / "a.mp4", second};
    request.output = dir / "all.mp4";
    return request;
  };
  struct Case {
    const char* name;
    jobs::JobRequest request;
    std::string expected;
  };
  const std::string fifo_text = fifo.string();
  const Case cases[] = {
      {.name = "a FIFO as the watermark",
       .request = edit(R"({"kind":"watermark","image_path":)" + json_text(fifo) + "}"),
       .expected = "Watermark image '" + fifo_text + "' is not a regular file."},
      {.name = "a FIFO as the background music",
       .request = edit(R"({"kind":"background_music","music_path":)" + json_text(fifo) + "}"),
       .expected = "Music file '" + fifo_text + "' is not a regular file."},
      {.name = "a FIFO as the captions",
       .request = edit(R"({"kind":"captions","captions_path":)" + json_text(fifo) + "}"),
       .expected = "Captions file '" + fifo_text + "' is not a regular file."},
      {.name = "a folder as the captions, after a mute",
       .request = edit(R"({"kind":"mute"},{"kind":"captions","captions_path":)" +
                       json_text(folder) + "}"),
       .expected = "Captions file '" + folder.string() + "' is not a regular file."},
      {.name = "missing music",
       .request = edit(R"({"kind":"background_music","music_path":)" + json_text(missing) + "}"),
       .expected = "Music file '" + missing.string() + "' does not exist."},
      {.name = "captions named by a clip's path, a NUL and more",
       .request = edit(R"({"kind":"captions","captions_path":)" + json_text(cut_short) + "}"),
       .expected = "Captions file '" + cut_short.string() + "' does not exist."},
      {.name = "a FIFO among the clips to combine",
       .request = combine(fifo),
       .expected = "'" + fifo_text +
                   "' is not a regular file: a named pipe, a device or a socket cannot be used "
                   "as an input."},
      {.name = "a missing clip to combine",
       .request = combine(missing),
       .expected = "Video input '" + missing.string() + "' does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const jobs::RunResult result = jobs::run_job(c.request, jobs::JobContext{}, tool_table());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, c.expected);
    // The message alone would not show when the refusal came; the absent log shows that it came
    // before a run.
    EXPECT_FALSE(fs::exists(fakes.dir() / "ffmpeg.runs")) << "ffmpeg ran";
    // Clearing the log keeps one failing case from failing those after it, and leaves the last
    // check of the test a log of its own.
    fs::remove(fakes.dir() / "ffmpeg.runs");
  }
  // The same edit with a regular picture runs.
  testing::write_file(dir / "logo.png", "picture");
  // This is the counterpart to the refusals: it shows that the fake does log where the loop
  // looked, so a missing log there means that ffmpeg did not run.
  const jobs::RunResult result = jobs::run_job(
      edit(R"({"kind":"watermark","image_path":)" + json_text(dir / "logo.png") + "}"),
      jobs::JobContext{}, tool_table());
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(fs::exists(fakes.dir() / "ffmpeg.runs"));
}

}  // namespace
}  // namespace corvanthel::tools
