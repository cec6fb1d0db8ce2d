// Media outputs appear whole or not at all, across the ffmpeg tools: a link at the output's name
// is replaced and never written through, a stop keeps the earlier file, and a killed host leaves
// nothing under the output's name.
// real_helpers: MediaOutputsReal
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/jobs/job_runner.hpp"
#include "core/platform/process.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// One tool's request writing into `out` with overwrite on, from a file it makes in `dir`.
struct ToolCase {
  const char* tool_id;
  // Writes the input file into `dir` as a side effect, then returns the request that names it, so
  // it has to be called before the job runs and while `dir` exists.
  std::function<jobs::JobRequest(const fs::path& dir, const fs::path& out)> request;
};

// The tests rely on the overwrite mode to send a run to a name that is already taken. Callers add
// the preset or the options that their tool needs.
jobs::JobRequest overwrite_request(const char* tool_id, const fs::path& input,
                                   const fs::path& out) {
  jobs::JobRequest request;
  request.tool_id = tool_id;
  request.inputs = {input};
  request.output_dir = out;
  request.options = {{"destination_mode", "output_directory"}, {"conflict_mode", "overwrite"}};
  return request;
}

// The tools with an overwrite mode, each on a tiny real file.
std::vector<ToolCase> real_tool_cases() {
  return {
      {"audio_convert",
       [](const fs::path& dir, const fs::path& out) {
         testing::make_tone(dir / "tone.wav", 0.3);
         jobs::JobRequest request = overwrite_request("audio_convert", dir / "tone.wav", out);
         request.preset = "spoken_ogg";
         return request;
       }},
      {"audio_edit",
       [](const fs::path& dir, const fs::path& out) {
         testing::make_tone(dir / "tone.wav", 0.3);
         jobs::JobRequest request = overwrite_request("audio_edit", dir / "tone.wav", out);
         request.options["operations"] = R"([{"kind":"volume","volume_percent":50}])";
         return request;
       }},
      {"video_convert",
       [](const fs::path& dir, const fs::path& out) {
         testing::make_clip(dir / "clip.mp4", {.seconds = 0.4});
         jobs::JobRequest request = overwrite_request("video_convert", dir / "clip.mp4", out);
         request.preset = "mp4_small_file";
         request.options["output_format"] = "mp4";
         return request;
       }},
      {"video_edit",
       [](const fs::path& dir, const fs::path& out) {
         testing::make_clip(dir / "clip.mp4", {.seconds = 0.4});
         jobs::JobRequest request = overwrite_request("video_edit", dir / "clip.mp4", out);
         request.options["operations"] = R"([{"kind":"mute"}])";
         return request;
       }},
  };
}

// Uses symlink_status because a plain is_regular_file(path) follows links and would accept a
// symbolic link to a regular file. A hard link still passes here, so the link test also checks the
// link count.
bool is_regular_not_link(const fs::path& path) {
  return fs::is_regular_file(fs::symlink_status(path));
}

// Names in the folder that are partial outputs.
std::vector<std::string> partial_names_in(const fs::path& folder) {
  std::vector<std::string> partial;
  for (const std::string& name : testing::file_names_in(folder)) {
    // Asks the runtime's own predicate, so the tests hold no second copy of the naming rule for
    // partial files.
    if (runtime::is_partial_output_name(name)) {
      partial.push_back(name);
    }
  }
  return partial;
}

// Runs with the real ffmpeg; CORVANTHEL_TOOLS_DIR is cleared so the system helpers serve.
class MediaOutputsReal : public ::testing::Test {
 protected:
  testing::ScopedEnv tools_{"CORVANTHEL_TOOLS_DIR", std::nullopt};
};

TEST_F(MediaOutputsReal, LinksAtTheOutputNameAreReplacedNeverWrittenThrough) {
  enum class Link { symbolic, hard };
  for (const ToolCase& tool : real_tool_cases()) {
    SCOPED_TRACE(tool.tool_id);
    TempDir dir;
    const fs::path out = dir / "out";
    // The input is made once here, and the same request then serves the first run and both link
    // rounds.
    const jobs::JobRequest request = tool.request(dir.path(), out);
    // A first run names the output; a link then takes that name.
    const jobs::RunResult first = jobs::run_job(request, jobs::JobContext{}, tool_table());
    ASSERT_TRUE(first.ok) << first.message;
    ASSERT_EQ(first.file_names.size(), 1U);
    const fs::path output = out / first.file_names[0];
    for (const Link link : {Link::symbolic, Link::hard}) {
      SCOPED_TRACE(link == Link::symbolic ? "symbolic link" : "hard link");
      // Creating a link fails if the name is taken, so the name is freed first. In the second
      // round this removes the file that the symbolic link round produced.
      fs::remove(output);
      // Written anew in each round, so both kinds of link start from the same known content.
      testing::write_file(dir / "outside/victim", "keep me");
      if (link == Link::symbolic) {
        fs::create_symlink(dir / "outside/victim", output);
      } else {
        fs::create_hard_link(dir / "outside/victim", output);
      }

      const jobs::RunResult second = jobs::run_job(request, jobs::JobContext{}, tool_table());
      ASSERT_TRUE(second.ok) << second.message;
      EXPECT_EQ(second.file_names, first.file_names);
      // Both kinds of link lead to this file, so a tool that opened the output name and wrote into
      // it would change these bytes.
      EXPECT_EQ(testing::read_file(dir / "outside/victim"), "keep me");
      EXPECT_TRUE(is_regular_not_link(output));
      // The text "keep me" is 7 bytes long, so a larger file cannot be the victim's content under
      // the output's name.
      EXPECT_GT(fs::file_size(output), 7U);
      // A hard link looks like any regular file; only the count gives it away. If the output still
      // shared the victim's file, the count would be 2.
      EXPECT_EQ(fs::hard_link_count(output), 1U);
      // The output must be alone in the folder, which also shows that a finished run leaves no
      // partial file beside it.
      EXPECT_EQ(testing::file_names_in(out), std::vector<std::string>{first.file_names[0]});
    }
  }
}

// A fake ffmpeg that writes half an output, says so, and waits to be stopped.
constexpr const char* kHalfWritingFfmpeg =
    "for last; do :; done\nprintf half > \"$last\"\necho $$ > \"$0.pid\"\n"
    "touch \"$0.waiting\"\nsleep 30\n";

// Polls every 10 ms for up to 60 seconds and returns false on a timeout. The last check looks
// again, so a file that appears just as the deadline passes still counts.
bool wait_for_file(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(path);
}

// The inputs are plain text, which is enough because both ffprobe and ffmpeg are fakes here.
TEST(MediaOutputs, AStopDuringAnOverwriteKeepsTheEarlierFile) {
  const ToolCase cases[] = {
      {"audio_convert",
       [](const fs::path& dir, const fs::path& out) {
         testing::write_file(dir / "a.wav", "sound");
         jobs::JobRequest request = overwrite_request("audio_convert", dir / "a.wav", out);
         request.preset = "music_mp3";
         return request;
       }},
      {"video_edit",
       [](const fs::path& dir, const fs::path& out) {
         testing::write_file(dir / "a.mp4", "clip");
         jobs::JobRequest request = overwrite_request("video_edit", dir / "a.mp4", out);
         request.options["operations"] = R"([{"kind":"mute"}])";
         return request;
       }},
  };
  // Read by the same index as `cases`, so the two lists must keep the same order. The names are
  // what each tool gives its output: a.wav becomes a.mp3, while the edited a.mp4 keeps its name.
  const std::pair<const char*, const char*> earlier_names[] = {{"audio_convert", "a.mp3"},
                                                               {"video_edit", "a.mp4"}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const ToolCase& tool = cases[i];
    SCOPED_TRACE(tool.tool_id);
    TempDir dir;
    testing::FakeHelpers fakes;
    testing::add_media_ffprobe(fakes);
    // The script's empty loop leaves its last argument, the output path, in `last`. It writes its
    // pid file before the waiting file, so whoever sees the waiting file can already read the pid.
    fakes.add_script("ffmpeg", kHalfWritingFfmpeg);
    const fs::path out = dir / "out";
    const fs::path earlier = out / earlier_names[i].second;
    testing::write_file(earlier, "the earlier output");
    jobs::JobContext context;
    // run_job blocks this thread, so the stop has to come from another one. The jthread is
    // declared after `fakes` and `context`, so it is joined before either is destroyed. If the
    // wait times out, it cancels anyway.
    std::jthread stopper([&fakes, cancel = context.cancel] {
      wait_for_file(fakes.dir() / "ffmpeg.waiting");
      cancel.cancel();
    });
    const jobs::RunResult result =
        jobs::run_job(tool.request(dir.path(), out), context, tool_table());
    // Without this check, a job that failed before ffmpeg started would also leave the earlier
    // file alone and pass.
    EXPECT_TRUE(result.cancelled) << result.message;
    EXPECT_EQ(testing::read_file(earlier), "the earlier output");
    EXPECT_EQ(testing::file_names_in(out), std::vector<std::string>{earlier_names[i].second});
  }
}

TEST(MediaOutputs, AKilledHostLeavesNothingUnderTheFinalName) {
  TempDir dir;
  testing::SandboxedApp app;
  testing::FakeHelpers fakes;
  testing::add_media_ffprobe(fakes);
  fakes.add_script("ffmpeg", kHalfWritingFfmpeg);
  testing::write_file(dir / "a.wav", "sound");
  // No output folder is given, so the result belongs beside the input, as a-converted.mp3.
  const Json request = {{"request",
                         {{"tool_id", "audio_convert"},
                          {"inputs", {(dir / "a.wav").string()}},
                          {"urls", Json::array()},
                          {"dry_run", false},
                          {"preset", "music_mp3"}}}};
  // The host runs in the background and `echo $!` prints its pid. The host's own output goes to
  // /dev/null, so the pid is the only text captured.
  const testing::ShellRun started = testing::run_shell(
      testing::shell_quoted(testing::bin_dir() / "corvanthel-invoke") + " --wait-job start_job " +
      testing::shell_quoted(request.dump()) + " >/dev/null 2>&1 & echo $!");
  const pid_t host = static_cast<pid_t>(std::stol(started.output));
  ASSERT_TRUE(wait_for_file(fakes.dir() / "ffmpeg.waiting")) << "the fake ffmpeg never started";
  // SIGKILL cannot be caught, so the host gets no chance to tidy up. Waiting for the fake first
  // means that half an output is already on disk.
  ASSERT_EQ(::kill(host, SIGKILL), 0);
  const std::optional<pid_t> ffmpeg = testing::read_pid_file(fakes.dir() / "ffmpeg.pid");
  ASSERT_TRUE(ffmpeg);
  // The helper's group goes with the host; whatever is left is ended here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The kill after this loop takes a negative pid, which addresses the whole process group and so
  // reaches the script's `sleep` too. Its result is ignored because the group may already be gone.
  while (platform::process_is_alive(*ffmpeg) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-*ffmpeg, SIGKILL);

  // symlink_status does not follow links, so even a dangling link under the final name would fail
  // this.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "a-converted.mp3")));
  // What is left carries a partial file's name, and no tool takes it as an input.
  const std::vector<std::string> leftovers = partial_names_in(dir.path());
  ASSERT_EQ(leftovers.size(), 1U);
  EXPECT_TRUE(leftovers[0].ends_with("-a-converted.mp3")) << leftovers[0];
  // These are the bytes the fake wrote to its last argument, so ffmpeg was given the partial name
  // and not the final one.
  EXPECT_EQ(testing::read_file(dir / leftovers[0]), "half");
  // The leftover ends in .mp3 and sits in the scanned folder, yet the audio scan must return a.wav
  // alone.
  const runtime::InputScanOrFailure scan = runtime::collect_input_files(
      dir.path(), runtime::InputKind::audio, runtime::kScanToolInputLimits);
  ASSERT_TRUE(scan.scan);
  EXPECT_EQ(scan.scan->files, std::vector<fs::path>{dir / "a.wav"});
}

}  // namespace
}  // namespace corvanthel::tools
