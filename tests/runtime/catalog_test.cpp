// The INI parser, platform keys, the built-in catalog text and the installed-versions record.
#include "core/runtime/catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/app/app_info.hpp"
#include "core/bootstrap/version_probe.hpp"
#include "kit/profile_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::runtime {
namespace {

using platform::linux_profile;
using testing::windows_shaped_profile;

// Runs tables of small INI texts through parse_catalog_ini and compares the whole section map,
// then checks which keys the platform lookups choose from such a catalog. The bundled catalog is
// tested first as raw text, by its size and line ends, and then parsed, by its sections, key
// counts and platform paths. The last test reads an installed-versions file from a new temporary
// folder for each row. Platform profiles are passed in as arguments, so the Windows and Linux
// rules are both tested in one run.
TEST(CatalogParseTest, LinesHeadersAndKeys) {
  struct Case {
    const char* name;
    const char* input;
    // The whole map is compared, so a section or key too many fails a row just as a missing one
    // does.
    std::map<std::string, CatalogSection> expected;
  };
  // "[b] ; note" does not end in a bracket, so it opens no section and y=2 still goes to a. "k="
  // gives an empty value and "=v" an empty key, and both are kept. After "[ ]" the key y=2 is
  // lost; it must not fall back to a.
  const Case cases[] = {
      {.name = "lines before the first header are ignored",
       .input = "key=value\n[a]\nb=1\n",
       .expected = {{"a", {{"b", "1"}}}}},
      {.name = "spaces inside the brackets",
       .input = "[  tool.ffmpeg  ]\nversion=8\n",
       .expected = {{"tool.ffmpeg", {{"version", "8"}}}}},
      {.name = "header with a trailing comment is a skipped key line",
       .input = "[a]\nx=1\n[b] ; note\ny=2\n",
       .expected = {{"a", {{"x", "1"}, {"y", "2"}}}}},
      {.name = "spaces around = and a second =",
       .input = "[a]\n  key  =  value  \nurl=a=b\n",
       .expected = {{"a", {{"key", "value"}, {"url", "a=b"}}}}},
      {.name = "a repeated header merges, the later value wins",
       .input = "[a]\nx=1\ny=1\n[b]\n[a]\nx=2\n",
       .expected = {{"a", {{"x", "2"}, {"y", "1"}}}, {"b", {}}}},
      {.name = "comments, blank lines, lines without =",
       .input = "# c\n; c\n\n[a]\n   \njust text\n;k=v\n#k=v\nk=\n=v\n",
       .expected = {{"a", {{"", "v"}, {"k", ""}}}}},
      {.name = "an empty header is kept but takes no keys",
       .input = "[a]\nx=1\n[ ]\ny=2\n",
       .expected = {{"", {}}, {"a", {{"x", "1"}}}}},
      {.name = "CRLF and a last line without a line end",
       .input = "[a]\r\nx=1\r\ny=2",
       .expected = {{"a", {{"x", "1"}, {"y", "2"}}}}},
      {.name = "unicode white space is trimmed",
       .input = "\u00a0[a]\u2003\nx\u3000=\u00a01\n",
       .expected = {{"a", {{"x", "1"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_catalog_ini(c.input).sections, c.expected);
  }
}

// Compares two parses with each other. A CR left on a value would show up as "1\r" against "1".
TEST(CatalogParseTest, CrlfAndLfGiveTheSameCatalog) {
  const std::string lf = "[tool.a]\nx=1\n\n[app]\nname=n\n";
  std::string crlf;
  // Derives the CRLF text from the LF one, so the two can differ in their line ends and nothing
  // else.
  for (char c : lf) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  EXPECT_EQ(parse_catalog_ini(lf).sections, parse_catalog_ini(crlf).sections);
}

// The path key settles both names, so a path is paired with the zip flag of its own variant. On
// the Windows profile the arm64 key wins if it is present, then the plain key; with neither, the
// arm64 names come back.
TEST(CatalogPlatformKeysTest, PairFollowsThePathKeyThePlatformHas) {
  struct Case {
    const char* name;
    const char* input;
    const platform::PlatformProfile* profile;
    std::string expected_path_key;
    std::string expected_zip_key;
    // Empty when the section lacks the chosen path key. The text "false" is a value like any other
    // at this level.
    std::optional<std::string> expected_path;
  };
  // In the "neither key" row zip_windows is there, but it has no say: only path keys are looked
  // for, so the pair is still the arm64 one.
  const Case cases[] = {
      {.name = "windows: arm64 key present, even as false",
       .input = "[s]\npath_windows_arm64=false\npath_windows=w.exe\n",
       .profile = &windows_shaped_profile(),
       .expected_path_key = "path_windows_arm64",
       .expected_zip_key = "zip_windows_arm64",
       .expected_path = "false"},
      {.name = "windows: plain key only",
       .input = "[s]\npath_windows=w.exe\n",
       .profile = &windows_shaped_profile(),
       .expected_path_key = "path_windows",
       .expected_zip_key = "zip_windows",
       .expected_path = "w.exe"},
      {.name = "windows: neither key",
       .input = "[s]\nzip_windows=true\n",
       .profile = &windows_shaped_profile(),
       .expected_path_key = "path_windows_arm64",
       .expected_zip_key = "zip_windows_arm64",
       .expected_path = std::nullopt},
      {.name = "windows: no such section",
       .input = "[t]\npath_windows=w.exe\n",
       .profile = &windows_shaped_profile(),
       .expected_path_key = "path_windows_arm64",
       .expected_zip_key = "zip_windows_arm64",
       .expected_path = std::nullopt},
      {.name = "linux",
       .input = "[s]\npath_windows=w.exe\npath_linux=tools/linux/s\n",
       .profile = &linux_profile(),
       .expected_path_key = "path_linux",
       .expected_zip_key = "zip_linux",
       .expected_path = "tools/linux/s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Catalog catalog = parse_catalog_ini(c.input);
    // Also works for a section that does not exist: the pair then names the fallback keys, and
    // only the path lookup below comes back empty.
    const platform::CatalogKeyPair pair = catalog_platform_zip(catalog, "s", *c.profile);
    EXPECT_EQ(pair.path_key, c.expected_path_key);
    EXPECT_EQ(pair.zip_key, c.expected_zip_key);
    EXPECT_EQ(catalog_platform_path(catalog, "s", *c.profile), c.expected_path);
  }
}

TEST(BundledCatalogTest, TextHasItsExactShape) {
  const std::string_view text = bundled_catalog_text();
  // The app version is counted apart, so a version of another length does not break the test:
  // "1.2.3" makes 3191 + 5 = 3196 bytes.
  EXPECT_EQ(text.size(), 3191U + std::string_view(app::kAppVersion).size());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 120);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 120);
  size_t crlf_count = 0;
  // Equal counts of CR and LF would not show that they stand together, so the pairs are counted as
  // well. Each search starts 2 past the last hit, behind the whole pair.
  for (size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) {
    ++crlf_count;
  }
  EXPECT_EQ(crlf_count, 120U) << "every line ends in CRLF";
  // The last section, too, must be followed by a blank line.
  EXPECT_TRUE(text.ends_with("version=12.3.2\r\n\r\n"));
  EXPECT_TRUE(text.starts_with(";"));
}

TEST(BundledCatalogTest, SectionsKeysAndPlatformPaths) {
  const Catalog catalog = bundled_catalog();
  // The sections are in a std::map, so the names come out sorted and not in the order of the text.
  std::vector<std::string> names;
  for (const auto& [name, keys] : catalog.sections) {
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"app", "mesa", "tool.bun", "tool.ffmpeg",
                                             "tool.ffprobe", "tool.gs", "tool.pdfcpu",
                                             "tool.qpdf", "tool.yt-dlp"}));
  // Only the names that begin with "tool." are left; app and mesa drop out.
  EXPECT_EQ(list_tool_sections(catalog),
            (std::vector<std::string>{"tool.bun", "tool.ffmpeg", "tool.ffprobe", "tool.gs",
                                      "tool.pdfcpu", "tool.qpdf", "tool.yt-dlp"}));
  EXPECT_EQ(catalog.sections.at("app").size(), 13U);
  EXPECT_EQ(catalog_lookup(catalog, "app", "version"), app::kAppVersion);
  EXPECT_EQ(catalog_lookup(catalog, "app", "build_date"), "October 26, 2026 at 13:27");
  EXPECT_EQ(catalog_lookup(catalog, "mesa", "version"), "20.1.8");
  // This section has no key called "version", yet catalog_version finds one for it. Code that
  // wants the version of a tool has to ask catalog_version, not look the key up.
  EXPECT_EQ(catalog_lookup(catalog, "tool.yt-dlp", "version"), std::nullopt);
  EXPECT_EQ(bootstrap::catalog_version(catalog, "tool.yt-dlp"), "2026.06.09");
  EXPECT_EQ(bootstrap::catalog_version(catalog, "tool.gs"), "10.08.0");
  EXPECT_EQ(catalog_lookup(catalog, "tool.ffmpeg", "probe_exit"), "8");
  for (const std::string& section : list_tool_sections(catalog)) {
    SCOPED_TRACE(section);
    EXPECT_EQ(catalog.sections.at(section).size(), 11U);
  }

  struct Case {
    const char* section;
    std::string windows_path;
    std::string windows_zip;
    // A tool without a Linux path has the text "false" here, and the lookup returns that text, not
    // an empty optional. A caller has to test for it.
    std::string linux_path;
    bool system_eligible;
  };
  const Case cases[] = {
      {"tool.ffmpeg", "tools/windows/ffmpeg.exe", "false", "tools/linux/ffmpeg", true},
      {"tool.ffprobe", "tools/windows/ffprobe.exe", "false", "tools/linux/ffprobe", true},
      {"tool.gs", "tools/windows/gs.zip", "true", "false", true},
      {"tool.qpdf", "tools/windows/qpdf.zip", "true", "false", true},
      {"tool.pdfcpu", "tools/windows/pdfcpu.exe", "false", "tools/linux/pdfcpu", true},
      {"tool.yt-dlp", "tools/windows/yt-dlp.exe", "false", "tools/linux/yt-dlp", false},
      {"tool.bun", "tools/windows/bun.exe", "false", "tools/linux/bun", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    EXPECT_EQ(catalog_platform_path(catalog, c.section, windows_shaped_profile()), c.windows_path);
    // Takes the key from the pair instead of spelling it out, so the flag belongs to the same
    // variant as the path above.
    const auto zip_key = catalog_platform_zip(catalog, c.section, windows_shaped_profile()).zip_key;
    EXPECT_EQ(catalog_lookup(catalog, c.section, zip_key), c.windows_zip);
    EXPECT_EQ(catalog_platform_path(catalog, c.section, linux_profile()), c.linux_path);
    EXPECT_EQ(catalog_lookup(catalog, c.section, "zip_linux"), "false");
    EXPECT_EQ(catalog_system_eligible(catalog, c.section), c.system_eligible);
  }
}

// A missing or unreadable record is passed on as an empty optional, and installed_system_accepted
// must answer false for it, so its callers need no test of their own.
TEST(InstalledVersionsTest, RecordReading) {
  struct Case {
    const char* name;
    // Empty means that no file is written at all, which is not the same as an empty file.
    std::optional<std::string> contents;
    bool expected_record;
    bool expected_ffprobe_system;
  };
  // In the "not UTF-8" row system=true is readable, but one bad byte further down voids the whole
  // record. In the last row system=true belongs to tool.ffmpeg and must not count for
  // tool.ffprobe.
  const Case cases[] = {
      {.name = "missing", .contents = std::nullopt, .expected_record = false,
       .expected_ffprobe_system = false},
      {.name = "not UTF-8", .contents = "[tool.ffprobe]\nsystem=true\n\xff\n",
       .expected_record = false, .expected_ffprobe_system = false},
      {.name = "system in capitals",
       .contents = "[tool.ffprobe]\nversion=8.1.0\nsystem=TRUE\nsystem_version=5.1\n\n",
       .expected_record = true, .expected_ffprobe_system = true},
      {.name = "another section's system",
       .contents = "[tool.ffmpeg]\nversion=8.1.0\nsystem=true\n\n[tool.ffprobe]\nversion=8.1.0\n",
       .expected_record = true, .expected_ffprobe_system = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    if (c.contents) {
      testing::write_file(installed_versions_path(dir.path()), *c.contents);
    }
    const std::optional<Catalog> record = read_installed_versions(dir.path());
    EXPECT_EQ(record.has_value(), c.expected_record);
    EXPECT_EQ(installed_system_accepted(record, "tool.ffprobe"), c.expected_ffprobe_system);
  }
}

}  // namespace
}  // namespace corvanthel::runtime
