// yt-dlp argument lists, compared literally, and the probe of what the installed yt-dlp knows.
#include "core/tools/links/ytdlp_args.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/tools/links/cookie_browsers.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::FakeHelpers;
using testing::SandboxedApp;
using testing::ScopedEnv;
using Args = std::vector<std::string>;

// Answers the script-runtime probe for one test.
class ScopedProbeAnswer {
 public:
  // The answer is kept outside this object, behind a test hook, so the object only marks how long
  // the answer stands.
  explicit ScopedProbeAnswer(std::optional<bool> answer) {
    set_ytdlp_script_runtime_answer_for_tests(answer);
  }
  // Withdraws the fixed answer even when an assertion leaves the test early. Left in place it
  // would reach ProbeOncePerProgramFile, which sets no answer of its own and counts real probes.
  ~ScopedProbeAnswer() { set_ytdlp_script_runtime_answer_for_tests(std::nullopt); }
};

MediaDownloadOptions options_with(DownloadQuality quality, std::string browser) {
  MediaDownloadOptions options;
  options.quality = quality;
  options.cookies_browser = std::move(browser);
  return options;
}

// The output arguments for the output folder `folder` and the work folder "w" inside it.
Args output_args(const std::string& folder) {
  // The folder "/o" gives "home:/o" and "temp:/o/w". The B in ".200B" cuts the title by bytes, not
  // characters, which leaves room for the id and the extension within the usual 255-byte limit of
  // a file name.
  return {"-P", "home:" + folder, "-P", "temp:" + folder + "/w", "-o",
          "%(title).200B [%(id)s].%(ext)s"};
}

// The list with the output arguments put where "OUT" stands.
Args with_output(const Args& args, const std::string& folder) {
  // Only an argument that equals "OUT" as a whole is replaced, by six arguments: {"--newline",
  // "OUT", "-f"} becomes a list of eight.
  Args out;
  for (const std::string& arg : args) {
    if (arg == "OUT") {
      const Args output = output_args(folder);
      out.insert(out.end(), output.begin(), output.end());
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

// Both runtime options need a bun that is found and a yt-dlp that knows them; here both hold. The
// comparison covers the order of the arguments too.
TEST(YtdlpArgs, ExampleWithTheScriptRuntimeGroup) {
  SandboxedApp app;
  // Unset, because a value of this variable wins over the browser in the options, as
  // FoldersTakenLiterallyLinkAfterDashes shows; one from the developer's shell would replace
  // "chrome".
  ScopedEnv no_override(kCookiesBrowserVariable, std::nullopt);
  FakeHelpers fakes;
  // bun is expected as the path of its program file, ffmpeg as the folder it lies in.
  const fs::path bun = fakes.add("bun", {});
  const fs::path ffmpeg = fakes.add("ffmpeg", {});
  ScopedProbeAnswer knows(true);
  const Args args = build_ytdlp_args(options_with(DownloadQuality::balanced, "chrome"),
                                     "/media/out", "/media/out/w", "https://example.invalid/v",
                                     false);
  EXPECT_EQ(args, with_output({"--ignore-config", "--js-runtimes", "bun:" + bun.string(),
                               "--remote-components", "ejs:npm", "--cookies-from-browser",
                               "chrome", "--ffmpeg-location", fakes.dir().string(),
                               "--no-warnings", "--ignore-errors", "--newline", "OUT", "-f",
                               "bv*[height<=720]+ba/best[height<=720]/best",
                               "--merge-output-format", "mkv", "--", "https://example.invalid/v"},
                              "/media/out"));
}

// Each row names only the arguments that depend on the quality; the rest of the list is the same
// for all rows and is added in the loop.
TEST(YtdlpArgs, QualityRows) {
  SandboxedApp app;
  ScopedEnv no_override(kCookiesBrowserVariable, std::nullopt);
  ScopedProbeAnswer unknown(false);  // ffmpeg is found only as a bare name here
  struct Case {
    const char* name;
    DownloadQuality quality;
    bool mp3;
    Args expected_tail;
  };
  // The mp3 switch counts for audio only: "balanced with the switch" expects the same arguments as
  // the balanced example above, which is built without it.
  const Case cases[] = {
      {"best", DownloadQuality::best, false,
       {"-f", "bv*+ba/bestvideo*+bestaudio/best", "--merge-output-format", "mkv"}},
      {"balanced with the switch", DownloadQuality::balanced, true,
       {"-f", "bv*[height<=720]+ba/best[height<=720]/best", "--merge-output-format", "mkv"}},
      {"small", DownloadQuality::small, false,
       {"-f", "bv*[height<=480]+ba/worstvideo+worstaudio/worst", "--merge-output-format", "mkv"}},
      {"audio", DownloadQuality::audio_only, false, {"-x", "--audio-format", "best"}},
      {"audio as mp3", DownloadQuality::audio_only, true,
       {"-x", "--audio-format", "mp3", "--audio-quality", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list grows outwards from the output arguments: the fixed flags go in front, the row's
    // tail behind, and "--" with the link comes last.
    Args expected = output_args("/o");
    expected.insert(expected.begin(),
                    {"--ignore-config", "--no-warnings", "--ignore-errors", "--newline"});
    expected.insert(expected.end(), c.expected_tail.begin(), c.expected_tail.end());
    expected.insert(expected.end(), {"--", "https://a"});
    EXPECT_EQ(build_ytdlp_args(options_with(c.quality, "none"), "/o", "/o/w", "https://a", c.mp3),
              expected);
  }
}

// A bun that is ready is not enough: when yt-dlp does not know the runtime options, neither
// "--js-runtimes" nor "--remote-components" may appear.
TEST(YtdlpArgs, BunReadyButOptionsUnknown) {
  SandboxedApp app;  // no browser folders: "auto" finds none
  ScopedEnv no_override(kCookiesBrowserVariable, std::nullopt);
  FakeHelpers fakes;
  fakes.add("bun", {});
  fakes.add("ffmpeg", {});
  ScopedProbeAnswer unknown(false);
  // " AUTO " must be read as "auto" in spite of its blanks and capitals. As no browser is found,
  // the cookie option is left out altogether.
  const Args args = build_ytdlp_args(options_with(DownloadQuality::audio_only, " AUTO "), "/o",
                                     "/o/w", "https://a", false);
  EXPECT_EQ(args, with_output({"--ignore-config", "--ffmpeg-location", fakes.dir().string(),
                               "--no-warnings", "--ignore-errors", "--newline", "OUT", "-x",
                               "--audio-format", "best", "--", "https://a"},
                              "/o"));
}

// Folders are paths, never templates: "%" and ":" stay as they are.
TEST(YtdlpArgs, FoldersTakenLiterallyLinkAfterDashes) {
  SandboxedApp app;
  // The variable beats the option: "firefox" is expected although the options say "none".
  ScopedEnv override_variable(kCookiesBrowserVariable, "firefox");
  ScopedProbeAnswer unknown(false);
  // Holds a template field, a lone percent sign, a colon, a two-byte UTF-8 letter and a blank,
  // each of which must come out unchanged.
  const std::string folder = "/d/p%(id)s/100%/a:b/caf\xc3\xa9 x";
  // The link "-v" looks like an option; standing after "--" it is taken as a link.
  const Args args = build_ytdlp_args(options_with(DownloadQuality::best, "none"), folder,
                                     folder + "/w", "-v", false);
  EXPECT_EQ(args, with_output({"--ignore-config", "--cookies-from-browser", "firefox",
                               "--no-warnings", "--ignore-errors", "--newline", "OUT", "-f",
                               "bv*+ba/bestvideo*+bestaudio/best", "--merge-output-format", "mkv",
                               "--", "-v"},
                              folder));
  // The byte 0xff occurs in no valid UTF-8 text, so this shows that folder names pass through as
  // bytes.
  EXPECT_EQ(ytdlp_output_args("/bytes\xff", "/bytes\xff/w"), output_args("/bytes\xff"));
}

// A fake yt-dlp whose "--help" is counted in a file.
fs::path add_counting_ytdlp(FakeHelpers& fakes, const fs::path& count_file, bool knows,
                            int exit_code) {
  // Each run appends one line, so the count carries on when the script is replaced by another that
  // uses the same file.
  std::string body = "echo probe >> " + testing::shell_quoted(count_file) + "\n";
  body += knows ? "echo '  --js-runtimes RUNTIMES'\necho '  --remote-components C'\n"
                : "echo '  --newline'\n";
  body += "exit " + std::to_string(exit_code) + "\n";
  return fakes.add_script("yt-dlp", body);
}

// The number of runs is the number of line ends in the count file.
size_t probes(const fs::path& count_file) {
  const std::string contents = testing::read_file(count_file);
  return static_cast<size_t>(std::count(contents.begin(), contents.end(), '\n'));
}

TEST(YtdlpArgs, ProbeOncePerProgramFile) {
  SandboxedApp app;
  FakeHelpers fakes;
  const fs::path count = app.root() / "count";
  const fs::path ytdlp = add_counting_ytdlp(fakes, count, true, 0);
  EXPECT_TRUE(ytdlp_knows_script_runtime_options(ytdlp));
  EXPECT_TRUE(ytdlp_knows_script_runtime_options(ytdlp));
  EXPECT_EQ(probes(count), 1U);

  // A changed program file is asked again.
  add_counting_ytdlp(fakes, count, false, 0);
  // The path is the same as before and only the file behind it differs, so an answer remembered by
  // path alone would still be true here.
  EXPECT_FALSE(ytdlp_knows_script_runtime_options(ytdlp));
  EXPECT_FALSE(ytdlp_knows_script_runtime_options(ytdlp));
  // Four questions cost two runs, one for each content of the program file.
  EXPECT_EQ(probes(count), 2U);

  // Debian's yt-dlp: a failed probe means unknown.
  FakeHelpers others;
  // This help text names both options, yet exit code 2 must outweigh it.
  const fs::path failing = add_counting_ytdlp(others, count, true, 2);
  EXPECT_FALSE(ytdlp_knows_script_runtime_options(failing));
  // A program that does not exist also gives false.
  EXPECT_FALSE(ytdlp_knows_script_runtime_options(others.dir() / "missing"));
}

}  // namespace
}  // namespace corvanthel::tools
