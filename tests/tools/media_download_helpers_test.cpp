// Link downloads with the real yt-dlp and ffmpeg against the loopback plain HTTP server, and
// the headless host running and stopping a download job.
// real_helpers: RealDownloadTest
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "core/json.hpp"
#include "core/platform/process.hpp"
#include "core/platform/stale_files.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/text.hpp"
#include "core/tools/links/cookie_browsers.hpp"
#include "core/tools/links/media_download.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/https_server.hpp"
#include "kit/scoped_mount.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// /slow/ sends 4 KB a second: the 12 KB clip takes about three seconds.
constexpr long kSlowBytesPerSecond = 4096;

// The media files, made once, served by one server for the whole suite.
struct SuiteFixtures {
  testing::TempDir media;
  // The constructor body below writes into this server's files folder, which works because members
  // are built before the body runs.
  testing::PlainHttpTestServer server{kSlowBytesPerSecond};

  // The clips are made by the machine's own ffmpeg, and a failure is thrown with its output, so no
  // test goes on without its media.
  SuiteFixtures() {
    const std::string out = testing::shell_quoted(server.files_dir());
    // The commands are chained with &&, so the first failure ends the chain and gives the exit
    // code. second.mp4 is a plain copy under another name, because the saved names come from the
    // file name. clip.webm holds VP8 and Vorbis, so a compatible copy needs a real conversion.
    // long.m4a lasts 1800 seconds at about 12 kbit/s, roughly 2.7 MB: too big for the 1 MB disk
    // below and long enough to catch ffmpeg converting it.
    const std::string make =
        "cd " + out +
        " && ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x64:rate=10:duration=1"
        " -f lavfi -i sine=duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest clip.mp4"
        " && cp clip.mp4 second.mp4"
        " && ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x64:rate=10:duration=1"
        " -f lavfi -i sine=duration=1 -c:v libvpx -c:a libvorbis -shortest clip.webm"
        " && ffmpeg -hide_banner -loglevel error -y -f lavfi"
        " -i sine=frequency=440:sample_rate=8000:duration=1800 -ac 1 -c:a aac -b:a 12k long.m4a";
    // The parentheses make 2>&1 cover the whole chain, so the error text of whichever command
    // failed ends up in the exception.
    const testing::ShellRun run = testing::run_shell("(" + make + ") 2>&1");
    if (run.exit_code != 0) {
      throw std::runtime_error("could not make the media fixtures: " + run.output);
    }
    server.put_file("page.html",
                    "<html><head><title>Two clips</title></head><body>"
                    "<video src=\"clip.mp4\"></video><video src=\"second.mp4\"></video></body></html>");
    // gone.mp4 is never made, so one of the two videos on this page has to fail.
    server.put_file("broken.html",
                    "<html><head><title>One gone</title></head><body>"
                    "<video src=\"clip.mp4\"></video><video src=\"gone.mp4\"></video></body></html>");
  }
};

// yt-dlp sees temporary home, configuration and cache folders and no proxy.
class RealDownloadTest : public ::testing::Test {
 protected:
  // Making the clips is slow, so one set serves every test of the suite; the tests reach it
  // through the static pointer.
  static void SetUpTestSuite() { suite_ = new SuiteFixtures(); }
  static void TearDownTestSuite() {
    delete suite_;
    suite_ = nullptr;
  }

  // Declared first because config_, cache_ and out_ take their paths from app_.root(). Members are
  // built in declaration order and destroyed in reverse, so the sandbox outlives the variables
  // that point into it.
  testing::SandboxedApp app_;
  ScopedEnv config_{"XDG_CONFIG_HOME", (app_.root() / "config").string()};
  ScopedEnv cache_{"XDG_CACHE_HOME", (app_.root() / "cache").string()};
  ScopedEnv override_{kCookiesBrowserVariable, std::nullopt};
  // Held by pointer so that the vector can grow without moving a ScopedEnv, which stands for one
  // change to the environment.
  std::vector<std::unique_ptr<ScopedEnv>> proxies_;
  fs::path out_ = app_.root() / "downloads";
  std::vector<jobs::JobProgress> updates_;
  jobs::JobContext context_;

  RealDownloadTest() {
    // Both spellings are cleared because programs differ in which one they read; a proxy left set
    // could draw the loopback requests away from the test server.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                             "all_proxy", "no_proxy", "NO_PROXY"}) {
      proxies_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
    // Keeps every update for the tests to look through. A test that sets its own callback replaces
    // this one, and updates_ then stays empty.
    context_.progress = [this](const jobs::JobProgress& update) { updates_.push_back(update); };
  }

  static std::string url(std::string_view path) { return suite_->server.url(path); }

  // With "none" a run does not ask for cookies from whatever browser the machine has.
  MediaDownloadOptions options(std::vector<std::string> urls) const {
    MediaDownloadOptions options;
    options.urls = std::move(urls);
    options.output_dir = out_;
    options.cookies_browser = "none";
    return options;
  }

  std::vector<std::string> files_in_out() const { return testing::file_names_in(out_); }

  // The two numbers are independent: a page with two videos gives 1 link and 2 files, and a page
  // that half failed gives 0 links and 1 file.
  std::string finished_text(int links, int files) const {
    return "Finished " + std::to_string(links) + " link(s) and saved " + std::to_string(files) +
           " file(s) in '" + out_.string() + "'.";
  }

  static SuiteFixtures* suite_;
};

SuiteFixtures* RealDownloadTest::suite_ = nullptr;

TEST_F(RealDownloadTest, OneClip) {
  const jobs::RunResult result = run_media_download(options({url("/files/clip.mp4")}), context_);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, finished_text(1, 1));
  EXPECT_EQ(files_in_out(), (std::vector<std::string>{"clip [clip].mp4"}));
  std::vector<float> fractions;
  for (const jobs::JobProgress& update : updates_) {
    // Updates can also name the link, or no file at all. Comparing with a filled optional passes
    // over both and keeps only those of the saved file.
    if (update.current_file == std::optional<std::string>("clip [clip].mp4")) {
      fractions.push_back(*update.current_file_progress);
    }
  }
  // Asserted rather than expected, because back() on an empty vector is undefined.
  ASSERT_FALSE(fractions.empty());
  EXPECT_FLOAT_EQ(fractions.back(), 1.0F);
}

// One dead link does not fail the job: it is reported as skipped, the next link is still fetched,
// and both count as discovered.
TEST_F(RealDownloadTest, MissingLinkIsSkipped) {
  const std::string missing = url("/files/missing.mp4");
  const jobs::RunResult result =
      run_media_download(options({missing, url("/files/second.mp4")}), context_);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, finished_text(1, 1));
  EXPECT_EQ(result.skipped_file_names, (std::vector<std::string>{missing}));
  EXPECT_EQ(result.files_discovered, 2);
}

TEST_F(RealDownloadTest, PagesWithTwoVideos) {
  const jobs::RunResult whole = run_media_download(options({url("/files/page.html")}), context_);
  ASSERT_TRUE(whole.ok) << whole.message;
  EXPECT_EQ(whole.message, finished_text(1, 2));
  EXPECT_EQ(files_in_out().size(), 2U);

  // The folder is emptied so that the file count after the second run is that run's alone.
  fs::remove_all(out_);
  const std::string broken = url("/files/broken.html");
  const jobs::RunResult part = run_media_download(options({broken}), context_);
  ASSERT_TRUE(part.ok) << part.message;
  // One video came and the other did not. The link counts as skipped, not finished, yet its file
  // is kept and the job is still ok.
  EXPECT_EQ(part.message, finished_text(0, 1));
  EXPECT_EQ(part.skipped_file_names, (std::vector<std::string>{broken}));
  EXPECT_EQ(files_in_out().size(), 1U);
}

TEST_F(RealDownloadTest, WebmWithBothSwitches) {
  MediaDownloadOptions request = options({url("/files/clip.webm")});
  request.safe_filenames = true;
  request.convert_for_compatibility = true;
  const jobs::RunResult result = run_media_download(request, context_);
  ASSERT_TRUE(result.ok) << result.message;
  // Plain naming turns the space and both brackets of "clip [clip]" into underscores, giving
  // "clip__clip_"; "_compatible" is then added. The exact list also shows that the webm itself is
  // gone.
  EXPECT_EQ(files_in_out(), (std::vector<std::string>{"clip__clip__compatible.mp4"}));
  // Asks for the codec of the first video stream, so a webm that was merely renamed to .mp4 would
  // not pass.
  const testing::ShellRun probe = testing::run_shell(
      "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 " +
      testing::shell_quoted(out_ / "clip__clip__compatible.mp4"));
  EXPECT_EQ(probe.output, "h264\n");
}

// yt-dlp runs in the download folder, and no configuration file is read: not the one a page
// could have left there, not the user's own.
TEST_F(RealDownloadTest, NoConfigurationFileIsRead) {
  // Lies outside the download folder, so a command run from the user's configuration is told apart
  // from one run from the folder's.
  const fs::path user_flag = app_.root() / "user-config-ran";
  testing::write_file(out_ / "yt-dlp.conf", "--exec \"touch PWNED\"\n");
  testing::write_file(app_.root() / "config" / "yt-dlp" / "config",
                      "--exec \"touch " + user_flag.string() + "\"\n");
  const jobs::RunResult result = run_media_download(options({url("/files/clip.mp4")}), context_);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, finished_text(1, 1));
  // A PWNED file in the list would mean that yt-dlp.conf had been obeyed; the configuration file
  // itself stays untouched.
  EXPECT_EQ(files_in_out(), (std::vector<std::string>{"clip [clip].mp4", "yt-dlp.conf"}));
  EXPECT_FALSE(fs::exists(user_flag));
}

// yt-dlp itself, started through a wrapper that notes the pid (the process group) of the
// download run; the option probe ("--help") is left out.
fs::path add_pid_noting_ytdlp(testing::FakeHelpers& fakes, const fs::path& pid_file) {
  // exec puts yt-dlp in the shell's place, so the pid written by $$ is yt-dlp's own. The full path
  // is needed because looking up the bare name could find this wrapper again.
  return fakes.add_script("yt-dlp", "[ \"$1\" = --help ] || echo $$ > " +
                                        testing::shell_quoted(pid_file) +
                                        "\nexec /usr/bin/yt-dlp \"$@\"\n");
}

TEST_F(RealDownloadTest, StopDuringAThrottledDownload) {
  testing::FakeHelpers fakes;
  const fs::path pid_file = app_.root() / "ytdlp.pid";
  add_pid_noting_ytdlp(fakes, pid_file);
  // Cancels from inside the run at the first fraction above zero, when the throttled clip is under
  // way but far from done. An empty optional compares below any number, so updates without a
  // fraction do nothing.
  context_.progress = [this](const jobs::JobProgress& update) {
    if (update.current_file_progress > 0.0F) {
      context_.cancel.cancel();
    }
  };
  const jobs::RunResult result =
      run_media_download(options({url("/slow/clip.mp4"), url("/files/second.mp4")}), context_);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.message, "No new download was finished.");
  // The link that was interrupted is pending again, together with the one never started.
  EXPECT_EQ(result.pending_urls.size(), 2U);
  const auto pid = testing::read_pid_file(pid_file);
  ASSERT_TRUE(pid);
  EXPECT_FALSE(platform::process_is_alive(*pid));
  // Looking at the whole process group also catches children that outlived yt-dlp itself.
  EXPECT_TRUE(testing::running_group_members(*pid).empty());
  EXPECT_FALSE(fs::exists(out_ / "clip [clip].mp4"));
  // Nothing unfinished stays behind: no ".part" file, no work folder.
  EXPECT_EQ(files_in_out(), std::vector<std::string>{});
}

// A run killed mid-download could not remove its unfinished files: the next run into the
// folder does, once nothing holds them.
TEST_F(RealDownloadTest, ANextRunRemovesWhatAKilledRunLeft) {
  const fs::path work = out_ / ".corvanthel-download-20260101-000000";
  fs::create_directories(out_);
  Result<platform::Process> killed = platform::Process::spawn(
      {.program = testing::bin_dir() / "writer_peer", .args = {"hold-work-folder", work.string()}});
  ASSERT_TRUE(killed.ok()) << killed.error();
  const platform::UniqueFd said = killed->take_stdout();
  // Reading the first byte waits until the peer holds its folder. Only then may the partial file
  // be written and the peer stopped; otherwise the folder might not exist, or might never have
  // been held.
  char first[1];
  ASSERT_TRUE(said.read_some(first).ok());
  ASSERT_EQ(first[0], '/') << "the killed run never held its work folder";
  testing::write_file(work / "clip [clip].mp4.part", std::string(8192, 'x'));
  killed->stop();
  // Sets the lock file an hour back, so that the folder looks like an old leftover and not like
  // one just made by a starting run.
  fs::last_write_time(work / platform::kWorkFolderLockName,
                      fs::file_time_type::clock::now() - std::chrono::hours(1));

  const jobs::RunResult result = run_media_download(options({url("/files/clip.mp4")}), context_);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(files_in_out(), (std::vector<std::string>{"clip [clip].mp4"}));
}

// A full disk is the reason the job gives, and what was written of the file goes.
TEST_F(RealDownloadTest, AFullDiskSaysSo) {
  // long.m4a is about 2.7 MB, so it cannot fit on this 1 MB file system and the write fails
  // partway.
  const testing::ScopedMount small = testing::ScopedMount::tmpfs(out_, "1m");
  // Mounting needs rights that not every machine gives, so a refused mount skips the test instead
  // of failing it.
  if (!small.is_mounted()) {
    GTEST_SKIP() << small.refusal();
  }
  const jobs::RunResult result = run_media_download(options({url("/files/long.m4a")}), context_);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, runtime::disk_full_text(out_));
  EXPECT_EQ(files_in_out(), std::vector<std::string>{});
}

// Every failed link keeps its reason beside it, in plain words.
TEST_F(RealDownloadTest, EachFailedLinkSaysWhatHappened) {
  // Three ways to fail: an HTTP error, a loopback port where nothing is expected to listen, and a
  // page without media. The page only has to exist by the time the run asks for it.
  const std::vector<std::string> links = {url("/status/404"), "http://127.0.0.1:1/clip.mp4",
                                          url("/files/no-video.html")};
  suite_->server.put_file("no-video.html", "<html><head><title>Words</title></head></html>");
  const jobs::RunResult result = run_media_download(options(links), context_);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "None of the links could be downloaded. Check your links and try again.");
  EXPECT_EQ(result.skipped_file_names, links);
  // Reasons and skipped names are parallel lists: the reason at an index belongs to the link at
  // the same index.
  EXPECT_EQ(result.skipped_file_reasons,
            (std::vector<std::string>{"The link answered 404: not found.",
                                      "The link's site refused the connection.",
                                      "The link is not a page or file that can be downloaded."}));
}

// yt-dlp starts ffmpeg as a child of its own, so a stop has to end the grandchild too and not only
// the process the job started.
TEST_F(RealDownloadTest, StopInYtdlpsOwnFfmpeg) {
  testing::FakeHelpers fakes;
  const fs::path pid_file = app_.root() / "ytdlp.pid";
  add_pid_noting_ytdlp(fakes, pid_file);
  MediaDownloadOptions request = options({url("/files/long.m4a")});
  request.quality = DownloadQuality::audio_only;
  request.convert_for_compatibility = true;  // yt-dlp converts to mp3 with ffmpeg
  // Both are written by the stopper thread and read here only after join(), so they need no lock.
  std::optional<pid_t> ytdlp;
  std::vector<pid_t> seen_ffmpeg;
  std::thread stopper([&] {
    ytdlp = testing::read_pid_file(pid_file);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Polls every 5 ms so that a short-lived ffmpeg is not missed. The loop also ends at the
    // deadline, or at once when no pid was read.
    while (ytdlp && seen_ffmpeg.empty() && std::chrono::steady_clock::now() < deadline) {
      seen_ffmpeg = testing::running_group_members(*ytdlp, "ffmpeg");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Cancels even when no ffmpeg was seen, so that the run ends and the assertions below can say
    // what was missing.
    context_.cancel.cancel();
  });
  const jobs::RunResult result = run_media_download(request, context_);
  // Joined before the first assertion: an ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole program.
  stopper.join();
  ASSERT_TRUE(ytdlp) << "yt-dlp never started its download run: " << result.message;
  ASSERT_FALSE(seen_ffmpeg.empty()) << "yt-dlp never started ffmpeg: " << result.message;
  EXPECT_TRUE(result.cancelled);
  for (const pid_t ffmpeg : seen_ffmpeg) {
    EXPECT_FALSE(platform::process_is_alive(ffmpeg));
  }
  EXPECT_TRUE(testing::running_group_members(*testing::read_pid_file(pid_file)).empty());
}

// corvanthel-invoke --wait-job start_job for these links, with its pipes.
platform::Process start_invoke_job(const std::vector<std::string>& links, const fs::path& out) {
  Json request = {{"tool_id", "media_download"}, {"inputs", Json::array()},
                  {"urls", links}, {"output_dir", out.string()}, {"dry_run", false}};
  Result<platform::Process> started = platform::Process::spawn({
      .program = testing::bin_dir() / "corvanthel-invoke",
      .args = {"--wait-job", "start_job", Json{{"request", request}}.dump()},
      .current_dir = std::nullopt,
  });
  if (!started) {
    // Thrown because gtest's ASSERT macros work only in functions that return void.
    throw std::runtime_error(started.error());
  }
  return std::move(started.value());
}

// A read error ends the loop just as the end of the pipe does, and the bytes gathered so far are
// returned.
std::string read_to_end(const platform::UniqueFd& pipe) {
  std::string bytes;
  char buffer[4096];
  while (true) {
    Result<size_t> count = pipe.read_some(buffer);
    if (!count || *count == 0) {
      return bytes;
    }
    bytes.append(buffer, *count);
  }
}

TEST_F(RealDownloadTest, HeadlessHostFinishesAJob) {
  const Json snapshot = testing::start_job_and_wait(
      {{"tool_id", "media_download"}, {"inputs", Json::array()},
       {"urls", {url("/files/clip.mp4"), url("/files/second.mp4")}},
       {"output_dir", out_.string()}, {"dry_run", false}});
  EXPECT_EQ(snapshot["state"], "finished");
  EXPECT_EQ(snapshot["result"]["output_count"], 2);
  EXPECT_EQ(files_in_out(), (std::vector<std::string>{"clip [clip].mp4", "second [second].mp4"}));
}

TEST_F(RealDownloadTest, HeadlessHostStopsOnSigterm) {
  const std::vector<std::string> links = {url("/slow/clip.mp4"), url("/files/second.mp4")};
  platform::Process invoke = start_invoke_job(links, out_);
  platform::UniqueFd out = invoke.take_stdout();
  platform::UniqueFd err = invoke.take_stderr();
  // Events until the first download fraction, then SIGTERM; the rest drained meanwhile.
  std::string pending;
  bool is_signalled = false;
  char buffer[4096];
  // Goes on reading after the signal until the host closes its error stream; a host blocked on a
  // full pipe could not shut down.
  while (true) {
    Result<size_t> count = err.read_some(buffer);
    if (!count || *count == 0) {
      break;
    }
    pending.append(buffer, *count);
    // One read can hold several lines or stop inside one. Whole lines are taken off the front, and
    // the unfinished tail waits in pending for the next read.
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // With exceptions off, a line that is not JSON gives a discarded value, which is_object()
      // rejects below before value() could throw on it.
      const Json parsed = Json::parse(line, nullptr, false);
      if (!is_signalled && parsed.is_object() && parsed.value("event", "") == "job-progress" &&
          parsed["payload"].value("current_file_progress", 0.0) > 0.0) {
        ::kill(invoke.pid(), SIGTERM);
        // Keeps later progress lines from sending the signal again.
        is_signalled = true;
      }
    }
  }
  ASSERT_TRUE(is_signalled);
  // Standard output is read to its end before wait(), since a host still writing to a full pipe
  // would never exit.
  const Json snapshot = Json::parse(read_to_end(out));
  Result<platform::ExitStatus> status = invoke.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->exit_code, 1);
  EXPECT_EQ(snapshot["state"], "cancelled");
  EXPECT_EQ(snapshot["result"]["message"], "No new download was finished.");
  // The throttled link did not finish, so it leads the pending list and a resumed job starts again
  // at index 0.
  EXPECT_EQ(snapshot["result"]["pending_urls"], Json(links));
  EXPECT_EQ(snapshot["result"]["resume_url_index"], 0);
}

}  // namespace
}  // namespace corvanthel::tools
