// The link download runner with fake yt-dlp and ffmpeg programs that write files into their
// working folder and record their arguments; the result records and the name rules.
#include "core/tools/links/media_download.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <optional>
#include <thread>

#include "core/jobs/job_runner.hpp"
#include "core/text.hpp"
#include "core/tools/links/cookie_browsers.hpp"
#include "core/tools/links/ytdlp_follower.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/scoped_mount.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::FakeHelpers;
using testing::SandboxedApp;
using testing::ScopedEnv;
using testing::TempDir;

// The fake yt-dlp. Each run appends "---" and its arguments, one a line, to the log. The link
// (its last argument) says what it does:
//   .../save/NAME[/NAME2...]  writes "NAME [NAME].mp4" (each name) with its download lines,
//                             unless the working folder holds that name already
//   .../empty                 exits 0 having written nothing
//   .../fail                  "ERROR: boom" on standard error, exit 1
//   .../cookie                a cookie-store error when given --cookies-from-browser, else as save
//   .../partial               one whole file, a ".part" and a format piece, then exit 1
//   .../hang                  writes its pid to "hang.pid" beside the log, then sleeps
// "--help" prints a help text without the script-runtime options.
constexpr const char* kFakeYtdlp = R"SH(
log="$(dirname "$0")/calls.log"
echo --- >> "$log"
for a in "$@"; do printf '%s\n' "$a" >> "$log"; done
if [ "$1" = "--help" ]; then echo "  --newline"; exit 0; fi
for a in "$@"; do link="$a"; done
save() {
  for name in "$@"; do
    if [ -e "$name [$name].mp4" ]; then
      echo "[download] $name [$name].mp4 has already been downloaded"; continue
    fi
    printf 'media' > "$name [$name].mp4"
    echo "[download] Destination: $PWD/$name [$name].mp4"
    echo "[download]  50.0% of 5B"
    echo "[download] 100% of 5B"
  done
}
case "$link" in
  */save/*) rest="${link#*/save/}"; IFS=/; set -- $rest; unset IFS; save "$@" ;;
  */empty) ;;
  */fail) echo "ERROR: boom" >&2; exit 1 ;;
  */cookie)
    for a in "$@"; do
      if [ "$a" = "--cookies-from-browser" ]; then
        echo "ERROR: could not find chrome cookies database in \"$HOME\"" >&2; exit 1
      fi
    done
    save cookie ;;
  */partial)
    save whole
    printf 'x' > "next [next].mp4.part"
    printf 'x' > "merge [merge].f137.mp4"
    echo "ERROR: [generic] next: item failed" >&2; exit 1 ;;
  */hang) echo $$ > "$(dirname "$0")/hang.pid"; sleep 1000 & wait ;;
  *) echo "ERROR: unknown link" >&2; exit 1 ;;
esac
exit 0
)SH";

// A job sandbox: data folders and HOME, the fakes, no override, a download folder.
class LinkDownloadTest : public ::testing::Test {
 protected:
  // Built first, because out_ takes its path from the sandbox.
  SandboxedApp app_;
  ScopedEnv override_{kCookiesBrowserVariable, std::nullopt};
  FakeHelpers fakes_;
  fs::path out_ = app_.root() / "downloads";
  std::vector<jobs::JobProgress> updates_;
  jobs::JobContext context_;

  LinkDownloadTest() {
    // Replaces yt-dlp for the whole test. Some tests add another script under the same name, which
    // then takes over.
    fakes_.add_script("yt-dlp", kFakeYtdlp);
    context_.progress = [this](const jobs::JobProgress& update) { updates_.push_back(update); };
  }

  // Asks for no browser cookies, so the fake sees --cookies-from-browser only in tests that choose
  // a browser themselves.
  MediaDownloadOptions options(std::vector<std::string> urls) const {
    MediaDownloadOptions options;
    options.urls = std::move(urls);
    options.output_dir = out_;
    options.cookies_browser = "none";
    return options;
  }

  // The arguments of each yt-dlp run (the probe left out).
  std::vector<std::vector<std::string>> runs() const {
    // Rebuilds the runs from the log: a "---" line opens a new run and each later line is one
    // argument of it. Lines before the first marker would belong to no run and are dropped.
    std::vector<std::vector<std::string>> found;
    const std::string log = testing::read_file(fakes_.dir() / "calls.log");
    for (const std::string_view line : text::split_lines(log)) {
      if (line == "---") {
        found.emplace_back();
      } else if (!found.empty()) {
        // Copied into a string, because the line is only a view into log, which ends with this
        // function.
        found.back().emplace_back(line);
      }
    }
    // A probe is a run whose single argument is --help, so a download that had --help among others
    // would still be listed.
    std::erase_if(found, [](const auto& args) { return args == std::vector<std::string>{"--help"}; });
    return found;
  }
  size_t probes() const {
    const std::string log = testing::read_file(fakes_.dir() / "calls.log");
    size_t count = 0;
    // Matches the marker together with --help as the first argument, which is how the fake logs a
    // probe. Searching on from one character further keeps the same match from being found twice.
    for (size_t at = log.find("---\n--help\n"); at != std::string::npos;
         at = log.find("---\n--help\n", at + 1)) {
      ++count;
    }
    return count;
  }
  std::vector<std::string> links_tried() const {
    std::vector<std::string> links;
    for (const auto& args : runs()) {
      // Relies on the link being yt-dlp's last argument, the same rule the fake uses to choose
      // what it does.
      links.push_back(args.back());
    }
    return links;
  }
  std::vector<std::string> files_in_out() const { return testing::file_names_in(out_); }
};

TEST_F(LinkDownloadTest, StartIndex) {
  struct Case {
    const char* name;
    std::uint64_t start;
    std::vector<std::string> expected_links;
    const char* first_message;
    float first_progress;
  };
  const std::vector<std::string> links = {"https://s/save/a", "https://s/save/b", "https://s/save/c",
                                          "https://s/save/d", "https://s/save/e"};
  // The first progress is the index divided by the number of links: index 2 of 5 gives 0.4. Index
  // 9 is brought down to the last link, 4, and gives 0.8. Index 0 would give 0 and is raised to
  // 0.05.
  const Case cases[] = {
      {"from the third", 2, {"https://s/save/c", "https://s/save/d", "https://s/save/e"},
       "Link 3 of 5", 0.4F},
      {"beyond the list: the last", 9, {"https://s/save/e"}, "Link 5 of 5", 0.8F},
      {"first, raised to 0.05", 0, {links.begin(), links.end()}, "Link 1 of 5", 0.05F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a clean start: the fake passes over a name already in its folder, and both
    // the log and updates_ only grow.
    fs::remove_all(out_);
    fs::remove(fakes_.dir() / "calls.log");
    updates_.clear();
    MediaDownloadOptions request = options(links);
    request.start_url_index = c.start;
    const jobs::RunResult result = run_media_download(request, context_);
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(links_tried(), c.expected_links);
    ASSERT_FALSE(updates_.empty());
    // The first update comes before any output of yt-dlp, so it names the link itself with a file
    // fraction of 0.
    EXPECT_EQ(updates_.front().message, c.first_message);
    EXPECT_FLOAT_EQ(updates_.front().progress, c.first_progress);
    EXPECT_EQ(updates_.front().current_file, std::optional<std::string>(c.expected_links.front()));
    EXPECT_EQ(updates_.front().current_file_progress, 0.0F);
    // Each of these links saves exactly one file, so files and links tried are equal in number.
    EXPECT_EQ(result.output_count, static_cast<std::int32_t>(c.expected_links.size()));
  }
}

TEST_F(LinkDownloadTest, FinishedResult) {
  // One link of each kind: two files saved, a blank entry, nothing written, and a failure. That
  // makes 1 link finished, 2 files saved and 3 links discovered.
  const jobs::RunResult result = run_media_download(
      options({" https://s/save/a/b ", "  ", "https://s/empty", "https://s/fail"}), context_);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_FALSE(result.cancelled);
  const std::string expected =
      "Finished 1 link(s) and saved 2 file(s) in '" + out_.string() + "'.";
  EXPECT_EQ(result.message, expected);
  EXPECT_EQ(result.summary, expected);
  EXPECT_EQ(result.output_path, out_.string());
  EXPECT_EQ(result.output_root, out_.string());
  EXPECT_EQ(result.output_count, 2);
  EXPECT_EQ(result.files_discovered, 3);  // the blank line is not counted
  EXPECT_EQ(result.skipped_file_names,
            (std::vector<std::string>{"https://s/empty", "https://s/fail"}));
  // The reasons follow the order of the skipped links. The "ERROR: " in front of yt-dlp's line is
  // removed before the rest is shown.
  EXPECT_EQ(result.skipped_file_reasons,
            (std::vector<std::string>{kNothingBroughtReason, "The download failed: boom"}));
  EXPECT_TRUE(result.pending_urls.empty());
  EXPECT_EQ(result.resume_url_index, 0);
  EXPECT_EQ(files_in_out(), (std::vector<std::string>{"a [a].mp4", "b [b].mp4"}));
  // Each run gets the trimmed link, its folder in the template and the folder as working folder;
  // the link that brought nothing is tried once more in a private folder.
  const auto args = runs();
  // One run for the two files, two for the link that brought nothing, and one for the link that
  // failed. The failed link is not tried again.
  ASSERT_EQ(args.size(), 4U);
  // The link was sent with spaces around it, but yt-dlp gets it trimmed.
  EXPECT_EQ(args[0].back(), "https://s/save/a/b");
  // Progress of the lines carries the file names.
  bool saw_name = false;
  for (const jobs::JobProgress& update : updates_) {
    // Compared with the second file of the link, so the name has to move on from the first one.
    saw_name = saw_name || update.current_file == std::optional<std::string>("b [b].mp4");
  }
  EXPECT_TRUE(saw_name);
}

TEST_F(LinkDownloadTest, Refusals) {
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    fs::path output_dir;
    std::optional<std::string> path_variable;
    std::string expected;
    std::vector<std::string> skipped = {};
    std::vector<std::string> reasons = {};
  };
  // An ordinary file stands where a parent folder would be needed, so creating "a-file/sub" fails
  // with "Not a directory".
  testing::write_file(app_.root() / "a-file", "x");
  const Case cases[] = {
      {"no links", {}, out_, std::nullopt, "Add at least one URL to download."},
      {"empty folder", {"https://s/save/a"}, fs::path(), std::nullopt,
       "Choose where to save the new files."},
      {"folder under a file", {"https://s/save/a"}, app_.root() / "a-file/sub", std::nullopt,
       "Could not create the output folder '" + (app_.root() / "a-file/sub").string() +
           "': Not a directory"},
      {"all links fail", {"https://s/fail", "https://s/empty"}, out_, std::nullopt,
       "None of the links could be downloaded. Check your links and try again.",
       {"https://s/fail", "https://s/empty"},
       {"The download failed: boom", kNothingBroughtReason}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaDownloadOptions request = options(c.urls);
    request.output_dir = c.output_dir;
    const jobs::RunResult result = run_media_download(request, context_);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.message, c.expected);
    EXPECT_EQ(result.summary, c.expected);
    // A job that saved nothing gives no output path, even where the folder itself was usable.
    EXPECT_EQ(result.output_path, "");
    EXPECT_EQ(result.skipped_file_names, c.skipped);
    // Skipped links and reasons are filled only when links were really tried; the refusals before
    // that leave both lists empty.
    EXPECT_EQ(result.skipped_file_reasons, c.reasons);
  }
}

// A folder that will not take the files is the reason, not the links: refused when the job
// starts, or when yt-dlp moves a finished file into it.
TEST_F(LinkDownloadTest, AFolderThatRefusesTheFilesIsTheReason) {
  // Shared by two cases: the same words are expected whether the folder refuses at the start or
  // only when yt-dlp renames its finished file.
  const std::string not_allowed =
      "The folder '" + out_.string() + "' cannot be written: you are not allowed to change it.";
  struct Case {
    const char* name;
    int injected = 0;  // the errno the seam gives every new file or folder in the folder
    std::string ytdlp_error;
    bool is_read_only = false;
    std::string expected;
  };
  const Case cases[] = {
      {.name = "immutable when the job starts", .injected = EPERM, .expected = not_allowed},
      {.name = "read-only when the job starts", .is_read_only = true,
       .expected = "The folder '" + out_.string() + "' cannot be written: it is read-only."},
      {.name = "immutable when yt-dlp moves the file",
       .ytdlp_error = "ERROR: Unable to rename file: [Errno 1] Operation not permitted: "
                      "'a.mp4.part' -> 'a.mp4'",
       .expected = not_allowed},
  };
  const fs::path source = app_.root() / "source";
  // The bind mount needs an existing folder to show at out_.
  fs::create_directories(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Optional because only one case mounts anything, and so that the mount can be ended before
    // the next case uses the same folder.
    std::optional<testing::ScopedMount> mount;
    if (c.is_read_only) {
      mount.emplace(testing::ScopedMount::read_only_bind(source, out_));
      if (!mount->is_mounted()) {
        std::cout << "skipped: " << mount->refusal() << "\n";
        // Passes over this one case where mounting is refused; GTEST_SKIP would end the test and
        // lose the cases after it.
        continue;
      }
    }
    if (!c.ytdlp_error.empty()) {
      // The probe is answered with success, so the error text reaches the job only through the
      // download runs.
      fakes_.add_script("yt-dlp", "[ \"$1\" = --help ] && exit 0\necho \"" + c.ytdlp_error +
                                      "\" >&2\nexit 1\n");
    }
    // Only creating something directly inside out_ gets the case's error; other operations and
    // deeper paths get 0, which is no fault. With injected left at 0 the hook changes nothing.
    const testing::ScopedFileFault fault([&](platform::FileOperation operation, const fs::path& path) {
      return platform::FileFault{.error_number = operation == platform::FileOperation::create &&
                                                         path.parent_path() == out_
                                                     ? c.injected
                                                     : 0};
    });
    const jobs::RunResult result =
        run_media_download(options({"https://s/save/a", "https://s/save/b"}), context_);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, c.expected);
    // The folder is to blame, so no reason is set against the links.
    EXPECT_TRUE(result.skipped_file_reasons.empty());
    mount.reset();
    // Puts the usual fake back, since a case with its own error text has replaced it.
    fakes_.add_script("yt-dlp", kFakeYtdlp);
  }
}

// Each link's reason in plain words; yt-dlp's own line stays only where nothing plainer is
// known.
TEST(LinkFailureReason, SaysWhatHappened) {
  struct Case {
    const char* name;
    std::string message;
    std::string expected;
  };
  // The HTTP code wins over the text around it, and a warning before the error line is passed
  // over. Code 418 has no phrase of its own, so the server's is used in small letters and cut
  // before "(caused by". In the last resort, the extractor and video id are taken off: "[generic]
  // v: Requested format is not available" keeps only the part after "v: ".
  const Case cases[] = {
      {"not found",
       "ERROR: [generic] None: Unable to download webpage: HTTP Error 404: File not found (caused "
       "by <HTTPError 404: 'File not found'>); please report this issue on  https://x",
       "The link answered 404: not found."},
      {"forbidden, a warning before",
       "WARNING: slow\nERROR: [generic] v: HTTP Error 403: Forbidden",
       "The link answered 403: access forbidden."},
      {"a code without a phrase of ours", "ERROR: HTTP Error 418: I'm a Teapot (caused by x)",
       "The link answered 418: i'm a teapot."},
      {"refused",
       "ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 111] Connection "
       "refused> (caused by URLError(ConnectionRefusedError(111, 'Connection refused')))",
       "The link's site refused the connection."},
      {"no such site",
       "ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno -2] Name or "
       "service not known>",
       "The link's site could not be found. Check the address and your internet connection."},
      {"no video there", "ERROR: Unsupported URL: http://127.0.0.1/page.html",
       "The link is not a page or file that can be downloaded."},
      {"the time limit", kLinkTimedOutText, kLinkTimedOutText},
      {"anything else keeps its line", "ERROR: [generic] v: Requested format is not available",
       "The download failed: Requested format is not available"},
      {"nothing said", "yt-dlp failed.", "The download failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link_failure_reason(c.message), c.expected);
  }
}

TEST_F(LinkDownloadTest, YtdlpNotReady) {
  FakeHelpers empty_tools;
  // The folder named here is never created, so no yt-dlp installed on the machine can be found
  // through PATH.
  ScopedEnv path("PATH", (app_.root() / "no-bin").string());
  const jobs::RunResult result = run_media_download(options({"https://s/save/a"}), context_);
  EXPECT_EQ(result.message, "Helper 'yt-dlp' is not ready. Run setup from Settings first.");
}

TEST_F(LinkDownloadTest, RelativeFolderIsUsedAbsoluteAndShownAsGiven) {
  // The current folder belongs to the whole process, so it is put back right after the run and
  // before any check.
  const fs::path previous = fs::current_path();
  fs::current_path(app_.root());
  MediaDownloadOptions request = options({"https://s/save/a"});
  request.output_dir = "rel/out";
  const jobs::RunResult result = run_media_download(request, context_);
  fs::current_path(previous);
  EXPECT_EQ(result.message, "Finished 1 link(s) and saved 1 file(s) in 'rel/out'.");
  EXPECT_EQ(result.output_path, "rel/out");
  EXPECT_TRUE(fs::exists(app_.root() / "rel/out/a [a].mp4"));
  // yt-dlp works inside the output folder, so a path left relative would be resolved a second time
  // and make "rel/out/rel".
  EXPECT_FALSE(fs::exists(app_.root() / "rel/out/rel"));
  const auto args = runs();
  ASSERT_EQ(args.size(), 1U);
  const auto home_arg = std::find(args[0].begin(), args[0].end(), "-P");
  // Asserted because the next line reads the argument after the one found.
  ASSERT_NE(home_arg, args[0].end());
  // yt-dlp gets the absolute folder, while the message and output path above keep the text the
  // user gave.
  EXPECT_EQ(*(home_arg + 1), "home:" + (app_.root() / "rel/out").string());
}

TEST_F(LinkDownloadTest, BrowserRetry) {
  struct Case {
    const char* name;
    const char* choice;
    std::optional<std::string> override_value;
    std::vector<std::string> expected_browsers;  // per run: the browser named, or ""
    bool is_ok;
  };
  // The fake fails whenever it is given a browser. Auto tries chrome, then no browser, and
  // succeeds. A browser chosen by name gets one run. With the override set, the second run names
  // firefox again, so it fails as well.
  const Case cases[] = {
      {"auto retries without the browser", " Auto ", std::nullopt, {"chrome", ""}, true},
      {"a named browser is never retried", "chrome", std::nullopt, {"chrome"}, false},
      {"the override names its browser in the retry too", "auto", "firefox",
       {"firefox", "firefox"}, false},
  };
  // This profile folder is what lets auto settle on chrome in the sandbox home.
  fs::create_directories(app_.home() / ".config/google-chrome");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(fakes_.dir() / "calls.log");
    // Sets the variable for this turn only, over the fixture's own setting; std::nullopt keeps it
    // unset.
    ScopedEnv override_variable(kCookiesBrowserVariable, c.override_value);
    MediaDownloadOptions request = options({"https://s/cookie"});
    request.cookies_browser = c.choice;
    const jobs::RunResult result = run_media_download(request, context_);
    std::vector<std::string> browsers;
    for (const auto& args : runs()) {
      const auto flag = std::find(args.begin(), args.end(), "--cookies-from-browser");
      // The browser is the argument after the flag; an empty text stands for a run without the
      // flag.
      browsers.push_back(flag == args.end() ? "" : *(flag + 1));
    }
    EXPECT_EQ(browsers, c.expected_browsers);
    EXPECT_EQ(result.ok, c.is_ok);
    if (c.is_ok) {
      // A retry that worked is still mentioned, after a blank line, so the user learns that the
      // browser's cookies were not used.
      EXPECT_EQ(result.message, "Finished 1 link(s) and saved 1 file(s) in '" + out_.string() +
                                    "'.\n\n" + kBrowserRetryNotice);
    } else {
      EXPECT_EQ(result.message,
                "None of the links could be downloaded. Check your links and try again.");
    }
  }
}

TEST_F(LinkDownloadTest, TheSameLinkAgainIsSavedUnderAFreeName) {
  struct Case {
    const char* name;
    bool safe_filenames;
    std::string first;
    std::string second_prefix;
  };
  const Case cases[] = {
      {"as downloaded", false, "a [a].mp4", "a [a]-cvnl-"},
      {"plain names", true, "a__a_.mp4", "a__a_-cvnl-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out_);
    MediaDownloadOptions request = options({"https://s/save/a"});
    request.safe_filenames = c.safe_filenames;
    ASSERT_TRUE(run_media_download(request, context_).ok);
    // The first file's content is changed between the runs. The fake writes "media", so "first"
    // still being there afterwards proves that the second run did not write over it.
    testing::write_file(out_ / c.first, "first");
    const jobs::RunResult again = run_media_download(request, context_);
    ASSERT_TRUE(again.ok) << again.message;
    EXPECT_EQ(again.message, "Finished 1 link(s) and saved 1 file(s) in '" + out_.string() + "'.");
    EXPECT_EQ(testing::read_file(out_ / c.first), "first");
    // Nothing else is in the folder: no private folder of the second run.
    const std::vector<std::string> names = files_in_out();
    ASSERT_EQ(names.size(), 2U);
    // Counts every entry, folders and dot names included, so a leftover of any kind would be
    // noticed.
    ASSERT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 2);
    // The free name is not known beforehand, so the new file is whichever of the two is not the
    // first.
    const std::string second = names[0] == c.first ? names[1] : names[0];
    // The text after the marker is made during the run, so only the two ends of the name can be
    // checked.
    EXPECT_TRUE(second.starts_with(c.second_prefix) && second.ends_with(".mp4")) << second;
    EXPECT_EQ(testing::read_file(out_ / second), "media");
  }
}

// The fake leaves one whole file, a ".part" and a format piece, then exits with 1. Only the whole
// file counts: 1 file saved but 0 links finished, with the link listed as skipped.
TEST_F(LinkDownloadTest, PartialPlaylistKeepsItsWholeFiles) {
  const jobs::RunResult result = run_media_download(options({"https://s/partial"}), context_);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "Finished 0 link(s) and saved 1 file(s) in '" + out_.string() + "'.");
  EXPECT_EQ(result.output_count, 1);
  EXPECT_EQ(result.skipped_file_names, (std::vector<std::string>{"https://s/partial"}));
  EXPECT_EQ(result.files_discovered, 1);
}

TEST_F(LinkDownloadTest, OneProbeForTwoLinks) {
  // A script runtime is present, but the fake's help text does not mention --js-runtimes, so the
  // option must not be passed to a yt-dlp that would not know it.
  fakes_.add("bun", {});
  const jobs::RunResult result =
      run_media_download(options({"https://s/save/a", "https://s/save/b"}), context_);
  EXPECT_TRUE(result.ok) << result.message;
  // The answer of the probe is reused, so the second link does not ask again.
  EXPECT_EQ(probes(), 1U);
  for (const auto& args : runs()) {
    EXPECT_EQ(std::find(args.begin(), args.end(), "--js-runtimes"), args.end());
  }
}

TEST_F(LinkDownloadTest, StopDuringTheThirdLink) {
  const std::vector<std::string> links = {"https://s/save/a/b", "https://s/save/c", " https://s/hang",
                                          "https://s/save/d", "https://s/save/e"};
  std::thread stopper([&] {
    // Used as a wait: the pid file appears once the third link is running. Cancelling earlier
    // could stop the job during another link and change the counts below.
    testing::read_pid_file(fakes_.dir() / "hang.pid");
    context_.cancel.cancel();
  });
  const jobs::RunResult result = run_media_download(options(links), context_);
  stopper.join();
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.message, "You stopped after 2 of 5 links finished.");
  EXPECT_EQ(result.summary, result.message);
  // The first link saved two files and the second one, so 3 files stand against 2 finished links.
  EXPECT_EQ(result.output_count, 3);
  EXPECT_EQ(result.output_path, out_.string());
  // Pending starts with the interrupted link and keeps the links as they were sent, so the space
  // before the third is still there.
  EXPECT_EQ(result.pending_urls, (std::vector<std::string>{links.begin() + 2, links.end()}));
  // Counted from zero: 2 is the third link, ready to be handed back as the start index.
  EXPECT_EQ(result.resume_url_index, 2);
  // A stopped run leaves this at 0, unlike a finished one, which counts its links.
  EXPECT_EQ(result.files_discovered, 0);
}

TEST_F(LinkDownloadTest, StopDuringTheFirstLink) {
  std::thread stopper([&] {
    testing::read_pid_file(fakes_.dir() / "hang.pid");
    context_.cancel.cancel();
  });
  const jobs::RunResult result =
      run_media_download(options({"https://s/hang", "https://s/save/a"}), context_);
  stopper.join();
  EXPECT_TRUE(result.cancelled);
  // With nothing finished, the message is a sentence of its own instead of "0 of 2 links".
  EXPECT_EQ(result.message, "No new download was finished.");
  EXPECT_EQ(result.resume_url_index, 0);
  EXPECT_EQ(result.pending_urls.size(), 2U);
}

TEST_F(LinkDownloadTest, PlainNameTakenGetsAFreeOneAndTouchesNothing) {
  fs::create_directories(out_);
  // "a [a].mp4" becomes "a__a_.mp4" under plain naming, so this file already holds the name the
  // download wants.
  testing::write_file(out_ / "a__a_.mp4", "keep");
  MediaDownloadOptions request = options({"https://s/save/a"});
  request.safe_filenames = true;
  // The chosen marker takes the place of the default in the free name, which gives "a__a_-dl-" and
  // a further part.
  request.unique_marker = "dl";
  const jobs::RunResult result = run_media_download(request, context_);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(testing::read_file(out_ / "a__a_.mp4"), "keep");
  const std::vector<std::string> names = files_in_out();
  ASSERT_EQ(names.size(), 2U);
  // Accepts either position in the list, so the check does not depend on how the names sort.
  EXPECT_TRUE(names[0].starts_with("a__a_-dl-") || names[1].starts_with("a__a_-dl-"))
      << names[0] << ", " << names[1];
}

TEST_F(LinkDownloadTest, CompatibleCopyNeverOverwrites) {
  // The fake ffmpeg writes "copy" into its last argument.
  fakes_.add_script("ffmpeg", "for a in \"$@\"; do last=\"$a\"; done\nprintf copy > \"$last\"\n");
  fs::create_directories(out_);
  // Takes the name that the copy of "a [a].webm" would normally get.
  testing::write_file(out_ / "a [a]_compatible.mp4", "keep");
  // This fake ignores its link and writes a webm, a kind that needs a compatible copy.
  fakes_.add_script("yt-dlp", "[ \"$1\" = --help ] && exit 0\nprintf webm > 'a [a].webm'\n");
  MediaDownloadOptions request = options({"https://s/x"});
  request.convert_for_compatibility = true;
  const jobs::RunResult result = run_media_download(request, context_);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(testing::read_file(out_ / "a [a]_compatible.mp4"), "keep");
  const std::vector<std::string> names = files_in_out();
  ASSERT_EQ(names.size(), 2U);  // the original replaced by a copy with a free name
  // The new copy comes first in the sorted list, because "-" sorts before the "." of the kept
  // file.
  EXPECT_TRUE(text::starts_with(names[0], "a [a]_compatible-")) << names[0];
  EXPECT_TRUE(text::ends_with(names[0], ".mp4")) << names[0];
  EXPECT_EQ(testing::read_file(out_ / names[0]), "copy");
}

// A failed conversion does not fail the job: the half-written copy is removed and the webm, which
// a good copy would have replaced, stays as it was.
TEST_F(LinkDownloadTest, AFailedCompatibleCopyLeavesOnlyTheDownload) {
  // The fake ffmpeg writes part of the copy into its last argument, then fails.
  fakes_.add_script("ffmpeg", "for a in \"$@\"; do last=\"$a\"; done\nprintf half > \"$last\"\nexit 1\n");
  fakes_.add_script("yt-dlp", "[ \"$1\" = --help ] && exit 0\nprintf webm > 'a [a].webm'\n");
  MediaDownloadOptions request = options({"https://s/x"});
  request.convert_for_compatibility = true;
  const jobs::RunResult result = run_media_download(request, context_);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(files_in_out(), (std::vector<std::string>{"a [a].webm"}));
  EXPECT_EQ(testing::read_file(out_ / "a [a].webm"), "webm");
}

TEST_F(LinkDownloadTest, ToolEntryReadsThenRuns) {
  jobs::JobRequest request;
  request.tool_id = "media_download";
  request.urls = {"https://s/save/a"};
  // No folder is set yet, so the error from reading the request becomes the message of the result.
  const jobs::RunResult refused = media_download_tool().run(request, context_);
  EXPECT_EQ(refused.message, "Choose where to save the new files.");

  request.output_dir = out_;
  request.preset = "audio";
  request.options = {{"cookies_browser", "none"}};
  const jobs::RunResult result = media_download_tool().run(request, context_);
  EXPECT_TRUE(result.ok) << result.message;
  const auto args = runs();
  // One run in the log also shows that the refused request above never started a download.
  ASSERT_EQ(args.size(), 1U);
  // The preset "audio" is read as audio_only, which reaches yt-dlp as -x, its switch for
  // extracting the sound.
  EXPECT_NE(std::find(args[0].begin(), args[0].end(), "-x"), args[0].end());
}

TEST(MediaDownloadRules, NeedsCompatibleCopy) {
  struct Case {
    const char* name;
    bool expected;
  };
  // Only the last extension counts and capitals do not matter: "x.mp4.part" is judged by "part". A
  // missing, empty or unreadable extension is treated as needing a copy.
  const Case cases[] = {
      {"a.mp3", false}, {"a.M4A", false}, {"a.wav", false}, {"a.aac", false},
      {"a.Mp4", false}, {"a.opus", false}, {"a.flac", false}, {"a.webm", true},
      {"a.mkv", true},  {"a.ogg", true},  {"a", true},       {"a.", true},
      {"a.\xff", true}, {"x.mp4.part", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(needs_compatible_copy(c.name), c.expected);
  }
}

TEST(MediaDownloadRules, PlainStems) {
  struct Case {
    const char* stem;
    const char* expected;
  };
  // ASCII letters, digits, ".", "-" and "_" stay; any other character becomes one underscore,
  // counted by character and not by byte. The dash in the first case is three bytes long, yet with
  // the spaces beside it gives three underscores, not five. An empty stem gets a name, so that the
  // file does not end up with only its extension.
  const Case cases[] = {
      {"two \xe2\x80\x93 words", "two___words"},
      {"Song [abc]", "Song__abc_"},
      {"a.b-c_d", "a.b-c_d"},
      {"caf\xc3\xa9", "caf_"},
      {"\xf0\x9f\x8e\xb5 x", "__x"},
      {"", "download"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    EXPECT_EQ(plain_file_stem(c.stem), c.expected);
  }
}

TEST(MediaDownloadRules, IncompleteNames) {
  struct Case {
    const char* name;
    bool expected;
  };
  // Endings such as ".part" and ".ytdl" mark unfinished files, also with a fragment number behind
  // them. So does ".temp" or a format id such as ".f137" just before the extension, which marks a
  // piece still to be merged. An "f" alone, or a word that merely begins with one, as in "a.fun
  // [id].mp4", does not.
  const Case cases[] = {
      {"clip [id].mp4", false},
      {"clip [id].mp4.part", true},
      {"clip [id].mp4.ytdl", true},
      {"clip [id].mp4.part-Frag12", true},
      {"clip [id].temp.mp4", true},
      {"clip [id].f137.mp4", true},
      {"clip [id].fhls-720.mp4.part", true},
      {"my.file.mp4", false},
      {"a.fun [id].mp4", false},
      {"a [b].f.mp4", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_incomplete_download_name(c.name), c.expected);
  }
}

TEST(MediaDownloadRules, StoppedResult) {
  const std::vector<std::string> links = {"a", " b ", "c"};
  struct Case {
    const char* name;
    size_t position;
    std::uint32_t finished;
    const char* message;
    std::vector<std::string> pending;
  };
  // The position decides what is pending and the finished count decides the message. At position 3
  // of 3 nothing is pending, yet the text says 2 of 3, because one link had been passed without
  // finishing.
  const Case cases[] = {
      {"after one finished", 1, 1, "You stopped after 1 of 3 links finished.", {" b ", "c"}},
      {"none finished", 0, 0, "No new download was finished.", {"a", " b ", "c"}},
      {"past the end", 3, 2, "You stopped after 2 of 3 links finished.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const jobs::RunResult result = stopped_download_result("out", c.position, c.finished, 4, links);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.summary, c.message);
    EXPECT_EQ(result.output_path, "out");
    EXPECT_EQ(result.output_root, "out");
    EXPECT_EQ(result.output_count, 4);
    EXPECT_EQ(result.files_discovered, 0);
    // The pending links are the unchanged tail of the list, so " b " keeps its spaces.
    EXPECT_EQ(result.pending_urls, c.pending);
    EXPECT_EQ(result.resume_url_index, static_cast<std::int32_t>(c.position));
  }
}

}  // namespace
}  // namespace corvanthel::tools
