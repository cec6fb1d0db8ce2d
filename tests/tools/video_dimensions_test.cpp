// The video dimensions command: ffprobe's answer read, its argument list, a helper that is not
// ready, the command's answers, and the headless host on a real clip, a turned one and a FIFO.
#include "core/tools/media/video_dimensions.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/app/command_table.hpp"
#include "core/text.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Shared by the command test and the headless host test: a missing file, a lost worker and a FIFO
// must all end in this same sentence.
constexpr const char* kUnreadable = "Could not read video dimensions for that file.";

TEST(VideoDimensions, ReadingsOfFfprobesAnswer) {
  struct Case {
    const char* name;
    const char* output;
    int exit_code;
    std::optional<VideoDimensions> expected;
  };
  // A key that comes twice takes its later value, so width 320, height 240, width 640 reads as
  // 640x240. An odd number of quarter turns swaps the pair, so 1280x720 with rotation -90 becomes
  // 720x1280, while 180 leaves it alone. An unreadable rotation counts as no turn, but an
  // unreadable width or height spoils the whole answer. 2147483648 is one more than a signed
  // 32-bit integer holds.
  const Case cases[] = {
      {"CRLF lines", "width=1920\r\nheight=1080\r\n", 0, VideoDimensions{1920, 1080}},
      {"not available", "width=N/A\nheight=1080\n", 0, std::nullopt},
      {"empty output", "", 0, std::nullopt},
      {"a plus sign", "width=+640\nheight=480\n", 0, VideoDimensions{640, 480}},
      {"a blank after the equals sign", "width= 640\nheight=480\n", 0, std::nullopt},
      {"the last of two width lines", "width=320\nheight=240\nwidth=640\n", 0,
       VideoDimensions{640, 240}},
      {"exit 1 after both lines", "width=640\nheight=480\n", 1, std::nullopt},
      {"zero", "width=0\nheight=480\n", 0, std::nullopt},
      {"past the 32-bit range", "width=2147483648\nheight=480\n", 0, std::nullopt},
      {"a quarter turn of the display matrix", "width=1280\nheight=720\nrotation=-90\n", 0,
       VideoDimensions{720, 1280}},
      {"three quarters the other way", "width=1280\nheight=720\nrotation=270\n", 0,
       VideoDimensions{720, 1280}},
      {"upside down", "width=1280\nheight=720\nrotation=180\n", 0, VideoDimensions{1280, 720}},
      {"a rotate tag", "width=1280\nheight=720\nTAG:rotate=90\n", 0, VideoDimensions{720, 1280}},
      {"an unreadable rotation", "width=1280\nheight=720\nrotation=N/A\n", 0,
       VideoDimensions{1280, 720}},
  };
  TempDir dir;
  testing::write_file(dir / "a b.mp4", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop, so each case gets its own canned output and exit code.
    testing::FakeHelpers fakes;
    const fs::path args = fakes.dir() / "args.txt";
    fakes.add("ffprobe",
              {.stdout_bytes = c.output, .exit_code = c.exit_code, .args_file = args});
    EXPECT_EQ(read_video_dimensions((dir / "a b.mp4").string()), c.expected);
    // The arguments are recorded one to a line. The blank in "a b.mp4" shows that the path arrives
    // as a single argument and is not split.
    EXPECT_EQ(testing::read_file(args),
              "-v\nerror\n-select_streams\nv:0\n-show_entries\n"
              "stream=width,height:stream_side_data=rotation:stream_tags=rotate\n-of\n"
              "default=noprint_wrappers=1\n" +
                  (dir / "a b.mp4").string() + "\n");
  }
}

TEST(VideoDimensions, NothingStartsWhenFfprobeIsNotReady) {
  testing::SandboxedApp app;
  testing::FakeHelpers fakes;  // an empty tools folder
  // PATH points at the empty folder too, so an ffprobe installed on the machine running the test
  // cannot be found in its place.
  testing::ScopedEnv path("PATH", fakes.dir().string());
  TempDir dir;
  testing::write_file(dir / "a.mp4", "x");
  EXPECT_EQ(read_video_dimensions((dir / "a.mp4").string()), std::nullopt);
}

TEST(VideoDimensions, CommandAnswers) {
  testing::FakeHelpers fakes;
  fakes.add("ffprobe", {.stdout_bytes = "width=1280\nheight=720\n"});
  TempDir dir;
  testing::write_file(dir / "a.mp4", "x");
  const commands::CommandContext context;

  auto answer = app::invoke_command(context, "probe_video_dimensions_command",
                                    {{"path", (dir / "a.mp4").string()}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  // The dumped text is compared, not the parsed values, so width has to come before height.
  EXPECT_EQ(answer->dump(), R"({"width":1280,"height":720})");

  auto missing = app::invoke_command(context, "probe_video_dimensions_command",
                                     {{"path", (dir / "gone.mp4").string()}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), kUnreadable);

  // A path that is absent or is a number is a fault in the call, not in the file. The error must
  // name the argument and must differ from the unreadable-file sentence.
  for (const Json& args : {Json::object(), Json{{"path", 7}}}) {
    auto refused = app::invoke_command(context, "probe_video_dimensions_command", args);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error(), kUnreadable);
    EXPECT_NE(refused.error().find("path"), std::string::npos) << refused.error();
  }
  EXPECT_EQ(probe_video_dimensions_lost_worker("worker lost").error(), kUnreadable);
}

TEST(VideoDimensions, HeadlessHostOnARealClipAndAFifo) {
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  TempDir dir;
  testing::make_clip(dir / "clip.mp4");
  // Opening a FIFO for reading waits until something writes to it, and nothing here does. The .mp4
  // name gives no hint, so the host has to answer without getting stuck on the open.
  ASSERT_EQ(::mkfifo((dir / "x.mp4").c_str(), 0600), 0);
  // The JSON travels inside single quotes, so an apostrophe in it is written as '\'' to close,
  // escape and reopen the quoting. With 2>&1 the comparisons below cover error text as well as the
  // normal answer.
  const auto invoke = [](const fs::path& file) {
    const Json args = {{"path", file.string()}};
    return testing::run_shell((testing::bin_dir() / "corvanthel-invoke").string() +
                              " probe_video_dimensions_command '" +
                              text::replace_all(args.dump(), "'", "'\\''") + "' 2>&1");
  };
  const testing::ShellRun clip = invoke(dir / "clip.mp4");
  EXPECT_EQ(clip.exit_code, 0) << clip.output;
  EXPECT_EQ(clip.output, "{\"width\":160,\"height\":120}\n");

  // A phone clip stored on its side plays upright.
  testing::run_ffmpeg("-i " + testing::shell_quoted(dir / "clip.mp4") +
                      " -c copy -metadata:s:v rotate=90 " +
                      testing::shell_quoted(dir / "turned.mp4"));
  const testing::ShellRun turned = invoke(dir / "turned.mp4");
  EXPECT_EQ(turned.exit_code, 0) << turned.output;
  EXPECT_EQ(turned.output, "{\"width\":120,\"height\":160}\n");

  const testing::ShellRun fifo = invoke(dir / "x.mp4");
  EXPECT_EQ(fifo.exit_code, 1);
  EXPECT_EQ(fifo.output, std::string(kUnreadable) + "\n");
}

}  // namespace
}  // namespace corvanthel::tools
