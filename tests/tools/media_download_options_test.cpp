// Reading the "media_download" options and the quality presets.
#include "core/tools/links/media_download_options.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/tools/links/cookie_browsers.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// The request the tool's entry reads: its links, output folder, preset and options.
Result<MediaDownloadOptions> read_download(
    std::string tool_id, std::vector<std::string> urls, std::optional<fs::path> output_dir,
    std::optional<std::string> preset, std::map<std::string, std::string> options) {
  // Fills only the fields these tests vary. The options stay plain strings, as the reader itself
  // has to parse them.
  jobs::JobRequest request;
  request.tool_id = std::move(tool_id);
  request.urls = std::move(urls);
  request.output_dir = std::move(output_dir);
  request.preset = std::move(preset);
  request.options = std::move(options);
  return read_media_download_request(request);
}

TEST(MediaDownloadOptions, QualityPresets) {
  struct Case {
    const char* preset;
    DownloadQuality expected;
  };
  // Spaces around the name are dropped, the wide Unicode ones included, and capitals do not
  // matter: "  Audio_Only " is read as audio_only. A name that is not known, such as "audio only"
  // with a space inside, gives best rather than an error.
  const Case cases[] = {
      {"balanced", DownloadQuality::balanced},
      {" Small\t", DownloadQuality::small},
      {"  Audio_Only ", DownloadQuality::audio_only},
      {"AUDIO", DownloadQuality::audio_only},
      {"\u3000audio\u2003", DownloadQuality::audio_only},
      {"audio only", DownloadQuality::best},
      {"medium", DownloadQuality::best},
      {"best", DownloadQuality::best},
      {"", DownloadQuality::best},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    EXPECT_EQ(parse_download_quality(c.preset), c.expected);
  }
}

TEST(MediaDownloadOptions, RefusalsComeFirst) {
  // Links are missing here as well, yet the error is about the tool id.
  auto other = read_download("media_downloads", {}, fs::path("out"), {}, {});
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "Unsupported media download tool 'media_downloads'.");

  // The preset and the start index are junk too, but neither is an error on its own: they would be
  // read as best and 0. The missing folder is what gets reported.
  auto no_folder = read_download("media_download", {"https://a"}, std::nullopt,
                                 std::string("junk"), {{"start_url_index", "x"}});
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), "Choose where to save the new files.");

  // A browser yt-dlp would not take, or would take cut at a NUL, is refused before it runs.
  testing::ScopedEnv no_override(kCookiesBrowserVariable, std::nullopt);
  // The length is given because the text holds a NUL: 7 letters, the NUL and "x" make 9. Built
  // from a plain literal, the string would end at "firefox" and be accepted.
  for (const std::string browser : {std::string("firefox\0x", 9), std::string("netscape")}) {
    SCOPED_TRACE(browser);
    auto refused = read_download("media_download", {"https://a"}, fs::path("out"),
                                 {}, {{"cookies_browser", browser}});
    ASSERT_FALSE(refused.ok());
    // Compared with the checker's own error, so the wording is kept in one place.
    EXPECT_EQ(refused.error(), check_cookies_browser(browser).error());
  }

  // The folder sent as the page's second folder key is the output folder.
  auto second_key = read_download("media_download", {"https://a"}, std::nullopt,
                                  {}, {{"destination_folder", "/dl"}});
  // The separate output folder was left out, so the path can only have come from the option.
  ASSERT_TRUE(second_key.ok()) << second_key.error();
  EXPECT_EQ(second_key->output_dir, fs::path("/dl"));

  // No links and an empty folder pass here; the runner refuses them.
  auto empty = read_download("media_download", {}, fs::path(), {}, {});
  // fs::path() is a folder that was sent but is empty, unlike the std::nullopt refused above.
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->urls.empty());
}

// Only http and https addresses are links; one cut short at a NUL on yt-dlp's command line
// would fetch another address. Each refusal names the link.
TEST(MediaDownloadOptions, OnlyWholeWebLinksAreTaken) {
  const auto not_web = [](const std::string& link) {
    return "'" + link + "' is not a web link: only http:// and https:// links can be downloaded.";
  };
  struct Case {
    const char* name;
    std::string link;
    std::optional<std::string> expected;
  };
  // The NUL case counts 21 characters, the NUL and 13 more, so 35 in all. Its error shows the NUL
  // as a backslash and a zero, which keeps the whole link readable.
  const Case cases[] = {
      {"https", "https://example.com/v", std::nullopt},
      {"http in capitals with spaces", "  HTTP://example.com/v ", std::nullopt},
      {"a blank line, passed over later", "   ", std::nullopt},
      {"a NUL", std::string("https://example.com/a\0https://other", 35),
       "The link 'https://example.com/a\\0https://other' holds a NUL character, so it cannot be "
       "downloaded."},
      {"a data address", "data:text/plain,hi", not_web("data:text/plain,hi")},
      {"a local file", "file:///etc/passwd", not_web("file:///etc/passwd")},
      {"a search word", "ytsearch:cats", not_web("ytsearch:cats")},
      {"no scheme", "example.com/v", not_web("example.com/v")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's link comes second, behind a good one, so a check of the first link alone would
    // not pass. One bad link refuses the whole request.
    auto read = read_download("media_download", {"https://first", c.link},
                              fs::path("/out"), std::nullopt, {});
    if (!c.expected) {
      EXPECT_TRUE(read.ok()) << read.error();
      // error() is read only from a refused result, so the accepted cases stop here.
      continue;
    }
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), *c.expected);
  }
}

TEST(MediaDownloadOptions, DefaultsAndCopies) {
  auto read = read_download(
      "media_download", {" https://a ", "", "http://b"}, fs::path("/out"), std::nullopt,
      {{"unique_substring", "x"}, {"conflict_mode", "overwrite"}});
  ASSERT_TRUE(read.ok());
  // Links are kept exactly as sent, spaces and blank entries included; they are trimmed later,
  // when the job runs.
  EXPECT_EQ(read->urls, (std::vector<std::string>{" https://a ", "", "http://b"}));
  EXPECT_EQ(read->output_dir, fs::path("/out"));
  EXPECT_EQ(read->cookies_browser, "auto");
  EXPECT_EQ(read->start_url_index, 0U);
  EXPECT_FALSE(read->safe_filenames);
  EXPECT_FALSE(read->convert_for_compatibility);
  EXPECT_EQ(read->quality, DownloadQuality::best);
  // The option is called unique_substring but fills unique_marker. The conflict_mode sent beside
  // it causes no error.
  EXPECT_EQ(read->unique_marker, "x");

  auto sent = read_download(
      "media_download", {}, fs::path("/out"), std::string("small"),
      {{"cookies_browser", " Firefox "}, {"safe_filenames", "true"},
       {"convert_for_compatibility", "true"}});
  ASSERT_TRUE(sent.ok());
  // The browser name also keeps its spaces and capitals; the reader checks it but does not rewrite
  // it.
  EXPECT_EQ(sent->cookies_browser, " Firefox ");
  EXPECT_TRUE(sent->safe_filenames);
  EXPECT_TRUE(sent->convert_for_compatibility);
  EXPECT_EQ(sent->quality, DownloadQuality::small);
  // No marker was sent, so the default is used.
  EXPECT_EQ(sent->unique_marker, "cvnl");
}

TEST(MediaDownloadOptions, SwitchesAreExactlyTrue) {
  // Only the exact text "true" turns a switch on. Near misses count as off and are not reported as
  // errors.
  for (const char* value : {"TRUE", "True", "1", " true", "true ", "yes", ""}) {
    SCOPED_TRACE(value);
    auto read = read_download(
        "media_download", {}, fs::path("o"), {},
        {{"safe_filenames", value}, {"convert_for_compatibility", value}});
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read->safe_filenames);
    EXPECT_FALSE(read->convert_for_compatibility);
  }
}

TEST(MediaDownloadOptions, StartIndex) {
  struct Case {
    const char* text;
    std::uint64_t expected;
  };
  // One leading plus and leading zeros are allowed, but spaces, a minus or other digits are not.
  // The largest 64-bit value is kept and anything above it gives 0. One more than the maximum
  // would reach 0 by wrapping as well; the longer number would wrap to something else, so it is
  // the one that proves overflow is caught.
  const Case cases[] = {
      {"+3", 3},
      {"3", 3},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", 0},
      {"99999999999999999999999", 0},
      {"-1", 0},
      {" 3", 0},
      {"3 ", 0},
      {"3.0", 0},
      {"+", 0},
      {"++3", 0},
      {"", 0},
      {"\u0663", 0},  // an Arabic-Indic digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_download("media_download", {}, fs::path("o"), {},
                              {{"start_url_index", c.text}});
    // A start index that cannot be read falls back to the first link instead of refusing the job.
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->start_url_index, c.expected);
  }
}

}  // namespace
}  // namespace corvanthel::tools
