// Version reading, comparison, the download decision, and probes of fake programs on PATH.
#include "core/bootstrap/version_probe.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "core/runtime/helper_resolution.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::bootstrap {
namespace {

using namespace std::chrono_literals;
using testing::FakeHelperSpec;
using testing::FakeHelpers;
using testing::ScopedEnv;
using testing::TempDir;

// Describes a fake program by what it prints, its exit code and how long it sleeps. The defaults
// give a quick, successful one with nothing on stderr.
FakeHelperSpec printing(std::string stdout_bytes, std::string stderr_bytes = "", int exit_code = 0,
                        int sleep_seconds = 0) {
  FakeHelperSpec spec;
  spec.stdout_bytes = std::move(stdout_bytes);
  spec.stderr_bytes = std::move(stderr_bytes);
  spec.exit_code = exit_code;
  spec.sleep_seconds = sleep_seconds;
  return spec;
}

// Covers the banner styles of the real helpers; text without a version gives an empty string, not
// an error.
TEST(ExtractVersion, FindsTheFirstVersionWord) {
  struct Case {
    std::string name;
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {.name = "qpdf", .input = "qpdf version 12.3.2\nRun qpdf --copyright", .expected = "12.3.2"},
      {.name = "build suffix", .input = "ffmpeg version 8.1.0-full_build-www", .expected = "8.1.0"},
      {.name = "v prefix", .input = "pdfcpu: v0.11.1 dev", .expected = "0.11.1"},
      {.name = "n prefix", .input = "ffmpeg version n8.1 Copyright", .expected = "8.1"},
      {.name = "brackets", .input = "bun (1.3.13)", .expected = "1.3.13"},
      {.name = "no digits", .input = "version unknown", .expected = ""},
      {.name = "unicode spaces", .input = "gs\u00a010.08.0", .expected = "10.08.0"},
      {.name = "empty", .input = "", .expected = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract_version(c.input), c.expected);
  }
}

// Runs two related questions over the same pairs: whether a system copy may stand in for the
// wanted version, and which of the two is newer.
TEST(VersionRules, AcceptanceAndComparison) {
  struct Case {
    std::string found;
    std::string wanted;
    bool acceptable;
    // The sign of found against wanted: 1 newer, 0 equal or not comparable, -1 older.
    int comparison;
  };
  // A copy is accepted if it is not older and has the same first number; when that number is 0,
  // the second must match too, so 0.11.3 passes for 0.11.1 but 0.12.0 does not. Missing parts
  // count as zero, making 8.1 equal to 8.1.0. The part 2a is not read as 2, which would be below
  // 10. The twenty-digit number exceeds 64 bits and must still compare as newer.
  const std::vector<Case> cases = {
      {.found = "8.2.0", .wanted = "8.1.0", .acceptable = true, .comparison = 1},
      {.found = "9.0", .wanted = "8.1.0", .acceptable = false, .comparison = 1},
      {.found = "7.1", .wanted = "8.1.0", .acceptable = false, .comparison = -1},
      {.found = "0.11.3", .wanted = "0.11.1", .acceptable = true, .comparison = 1},
      {.found = "0.12.0", .wanted = "0.11.1", .acceptable = false, .comparison = 1},
      {.found = "0.10.9", .wanted = "0.11.1", .acceptable = false, .comparison = -1},
      {.found = "12.3.1", .wanted = "12.3.2", .acceptable = false, .comparison = -1},
      {.found = "8.1", .wanted = "8.1.0", .acceptable = true, .comparison = 0},
      {.found = "10.08.0", .wanted = "10.8.0", .acceptable = true, .comparison = 0},
      {.found = "1.2a", .wanted = "1.10", .acceptable = true, .comparison = 1},
      {.found = "+8.1", .wanted = "8.1", .acceptable = true, .comparison = 0},
      {.found = "development", .wanted = "8.1", .acceptable = false, .comparison = 0},
      {.found = "", .wanted = "8.1", .acceptable = false, .comparison = 0},
      {.found = "0", .wanted = "0.1", .acceptable = false, .comparison = -1},
      {.found = "99999999999999999999.1", .wanted = "8.1", .acceptable = false, .comparison = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found + " against " + c.wanted);
    // Neither answer follows from the other: 9.0 against 8.1.0 compares as 1 but is refused, and
    // "development" compares as 0 but is refused as well.
    EXPECT_EQ(system_version_acceptable(c.found, c.wanted), c.acceptable);
    EXPECT_EQ(compare_version_components(c.found, c.wanted), c.comparison);
  }
}

TEST(VersionRules, CatalogVersionAndChoice) {
  const runtime::Catalog catalog = runtime::parse_catalog_ini(
      "[tool.a]\nrelease_version=\nversion=1.0\nrelease=2\n[tool.b]\nrelease=2026.06.09\n"
      "[tool.c]\nversion=\n");
  // The empty release_version is passed over, and version wins over release. tool.b falls back to
  // release, and tool.c, with nothing but an empty value, has no version at all.
  EXPECT_EQ(catalog_version(catalog, "tool.a"), "1.0");
  EXPECT_EQ(catalog_version(catalog, "tool.b"), "2026.06.09");
  EXPECT_EQ(catalog_version(catalog, "tool.c"), std::nullopt);
  // Remote text is returned untrimmed; whitespace matters only for deciding whether it is blank.
  // With the last argument false, even good remote text is ignored.
  EXPECT_EQ(choose_catalog_text("built-in", " \n remote \n", true), " \n remote \n");
  EXPECT_EQ(choose_catalog_text("built-in", " \r\n\t", true), "built-in");
  EXPECT_EQ(choose_catalog_text("built-in", "remote", false), "built-in");
}

// The decision combines the catalog, the record of installed versions, the file on disk and the
// system probe. The cases vary these to show which one wins.
TEST(HelperNeedsDownload, FollowsTheRecordAndTheInstalledFile) {
  TempDir tools;
  testing::write_file(tools / "ffmpeg", "program");
  // A zero-byte file, such as a broken copy might leave, must count as not installed.
  testing::write_file(tools / "empty-one", "");
  // FALSE in capitals for tool.gs checks that the word is matched in any case.
  const runtime::Catalog catalog = runtime::parse_catalog_ini(
      "[tool.ffmpeg]\npath_linux=tools/linux/ffmpeg\nversion=8.1.0\n"
      "[tool.missing]\npath_linux=tools/linux/missing\nversion=1.0\n"
      "[tool.empty-one]\npath_linux=tools/linux/empty-one\nversion=1.0\n"
      "[tool.gs]\npath_linux=FALSE\nversion=10.08.0\n"
      "[tool.noversion]\npath_linux=x\n");
  struct Case {
    std::string name;
    std::string section;
    std::string installed;
    bool system_accepted;
    bool expected;
  };
  // A system copy outweighs a missing file. Otherwise both a record that is not older and a
  // non-empty file are needed: 8.0.9 against 8.1.0 downloads, and so does a matching record whose
  // file is gone. A "development" record compares as 0, so it is not older and the file is kept.
  // No download for the platform, or no catalog section, always means false.
  const std::vector<Case> cases = {
      {.name = "current", .section = "tool.ffmpeg",
       .installed = "[tool.ffmpeg]\nversion=8.1.0\n", .system_accepted = false, .expected = false},
      {.name = "older record", .section = "tool.ffmpeg",
       .installed = "[tool.ffmpeg]\nversion=8.0.9\n", .system_accepted = false, .expected = true},
      {.name = "no record", .section = "tool.ffmpeg", .installed = "",
       .system_accepted = false, .expected = true},
      {.name = "development record", .section = "tool.ffmpeg",
       .installed = "[tool.ffmpeg]\nversion=development\n", .system_accepted = false,
       .expected = false},
      {.name = "system copy accepted", .section = "tool.missing", .installed = "",
       .system_accepted = true, .expected = false},
      {.name = "file missing", .section = "tool.missing",
       .installed = "[tool.missing]\nversion=1.0\n", .system_accepted = false, .expected = true},
      {.name = "file empty", .section = "tool.empty-one",
       .installed = "[tool.empty-one]\nversion=1.0\n", .system_accepted = false,
       .expected = true},
      {.name = "no download for the platform", .section = "tool.gs", .installed = "",
       .system_accepted = false, .expected = false},
      {.name = "no section", .section = "tool.unknown", .installed = "",
       .system_accepted = false, .expected = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(helper_needs_download(tools.path(), catalog, runtime::parse_catalog_ini(c.installed),
                                    c.section, c.system_accepted),
              c.expected);
  }
}

// The cache holds one result per section. A later record replaces the earlier one, and an unknown
// section reads as not accepted instead of failing.
TEST(ProbeCache, RecordsReplaceAndClear) {
  // The cache is shared by the whole process, so results of earlier tests must go first.
  clear_probe_cache();
  record_probe("tool.ffmpeg", true, "8.2.0");
  record_probe("tool.qpdf", false, "");
  record_probe("tool.ffmpeg", true, "8.3.0");
  EXPECT_TRUE(probe_accepted("tool.ffmpeg"));
  EXPECT_EQ(probe_version("tool.ffmpeg"), "8.3.0");
  EXPECT_FALSE(probe_accepted("tool.qpdf"));
  EXPECT_FALSE(probe_accepted("tool.none"));
  clear_probe_cache();
  EXPECT_FALSE(probe_accepted("tool.ffmpeg"));
  // After a clear the version is an empty string, the same answer a rejected helper gives.
  EXPECT_EQ(probe_version("tool.ffmpeg"), "");
}

// Puts a folder of fake programs at the front of PATH, so that a fake ffmpeg is found before a
// real one. fakes_ must be declared before path_, whose initializer reads its folder.
class SystemProbeTest : public ::testing::Test {
 protected:
  SystemProbeTest() : path_("PATH", fakes_.dir().string() + ":/usr/bin:/bin"),
                      force_("CORVANTHEL_FORCE_BUNDLED_TOOLS", std::nullopt) {
    // The constructor clears leftovers from other tests, and the destructor keeps the fakes'
    // results from reaching later ones.
    clear_probe_cache();
  }
  ~SystemProbeTest() override { clear_probe_cache(); }

  FakeHelpers fakes_;
  ScopedEnv path_;
  ScopedEnv force_;
};

TEST_F(SystemProbeTest, AcceptsRejectsAndStopsHangingProbes) {
  struct Case {
    std::string name;  // the helper's name
    std::string keys;
    // Without a value no program is created, which stands for a helper that is not on PATH.
    std::optional<FakeHelperSpec> fake;
    bool expected_accepted;
    std::string expected_version;
    std::optional<std::string> expected_arg;  // none: never run
  };
  // pdfcpu exits with 1 and is still accepted, so the output counts and not the exit code. qpdf
  // prints its version to stderr alone and is rejected, so stderr is not read. A rejected helper
  // leaves an empty version even when one was printed, as with ffprobe 9.0. Eligibility takes
  // "true" in any case but not "yes", and a helper without a catalog version is never started.
  const std::vector<Case> cases = {
      {.name = "ffmpeg",
       .keys = "version=8.1.0\nsystem_eligible=true\n",
       .fake = printing("ffmpeg version 8.2.0-static Copyright\n"),
       .expected_accepted = true, .expected_version = "8.2.0", .expected_arg = "-version"},
      {.name = "ffprobe",
       .keys = "version=8.1.0\nsystem_eligible=true\n",
       .fake = printing("ffprobe version 9.0\n"),
       .expected_accepted = false, .expected_version = "", .expected_arg = "-version"},
      {.name = "pdfcpu",
       .keys = "version=0.11.1\nsystem_eligible=TRUE\n",
       .fake = printing("pdfcpu: v0.11.3 dev\n", "", 1),
       .expected_accepted = true, .expected_version = "0.11.3", .expected_arg = "version"},
      {.name = "qpdf",
       .keys = "version=12.3.2\nsystem_eligible=true\n",
       .fake = printing("", "qpdf version 12.3.2\n"),
       .expected_accepted = false, .expected_version = "", .expected_arg = "--version"},
      {.name = "hanging",
       .keys = "version=1.0\nsystem_eligible=true\n",
       .fake = printing("hanging 1.0\n", "", 0, 120),
       .expected_accepted = false, .expected_version = "", .expected_arg = "--version"},
      {.name = "absent", .keys = "version=1.0\nsystem_eligible=true\n", .fake = std::nullopt,
       .expected_accepted = false, .expected_version = "", .expected_arg = std::nullopt},
      {.name = "yes-eligible",
       .keys = "version=1.0\nsystem_eligible=yes\n",
       .fake = printing("1.0\n"),
       .expected_accepted = false, .expected_version = "", .expected_arg = std::nullopt},
      {.name = "no-version",
       .keys = "system_eligible=true\n",
       .fake = printing("1.0\n"),
       .expected_accepted = false, .expected_version = "", .expected_arg = std::nullopt},
  };
  // All cases go into one catalog and one probe run, so this also shows that a hanging or missing
  // helper does not spoil the results of the others.
  std::string catalog_text;
  for (const Case& c : cases) {
    catalog_text += "[tool." + c.name + "]\n" + c.keys;
    if (c.fake) {
      FakeHelperSpec spec = *c.fake;
      // The fake notes its arguments here. A separate file per helper shows which programs were
      // started and how.
      spec.args_file = fakes_.dir() / (c.name + ".args");
      fakes_.add(c.name, spec);
    }
  }
  // The limit of 1000 ms is far below the 120 s sleep of the hanging fake, so that probe must be
  // cut off for the test to end in reasonable time.
  probe_system_helpers(runtime::parse_catalog_ini(catalog_text), 1000ms);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probe_accepted("tool." + c.name), c.expected_accepted);
    EXPECT_EQ(probe_version("tool." + c.name), c.expected_version);
    // For a helper that was never started no such file exists, and the comparison below counts on
    // read_file giving empty text then.
    const std::string args = testing::read_file(fakes_.dir() / (c.name + ".args"));
    // The whole text is compared, so the helper must have been started once with exactly this
    // argument.
    EXPECT_EQ(args, c.expected_arg ? *c.expected_arg + "\n" : "");
  }
}

// The fake would be accepted without the variable, since it prints exactly the catalog's 8.1.0.
// The rejection therefore comes from the override alone.
TEST_F(SystemProbeTest, ForcedBundledToolsProbeNothing) {
  FakeHelperSpec spec = printing("ffmpeg version 8.1.0\n");
  spec.args_file = fakes_.dir() / "ffmpeg.args";
  fakes_.add("ffmpeg", spec);
  // "yes" is enough to switch this variable on, unlike system_eligible in the catalog.
  ScopedEnv force("CORVANTHEL_FORCE_BUNDLED_TOOLS", "yes");
  probe_system_helpers(runtime::parse_catalog_ini("[tool.ffmpeg]\nversion=8.1.0\nsystem_eligible=true\n"));
  EXPECT_FALSE(probe_accepted("tool.ffmpeg"));
  // The missing file shows that the program was never started, not merely that its result was
  // thrown away.
  EXPECT_FALSE(std::filesystem::exists(fakes_.dir() / "ffmpeg.args"));
}

// A program lying in the working folder must not run just because PATH has relative entries. The
// fake prints the wanted version, so finding it would mean acceptance.
TEST_F(SystemProbeTest, CurrentFolderIsNeverSearched) {
  testing::FakeHelpers cwd_fakes;
  const auto program = cwd_fakes.add("localtool", printing("localtool 1.0\n"));
  // The working folder belongs to the whole process, so it is saved here and put back before the
  // check and before cwd_fakes is destroyed.
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(program.parent_path());
  // The empty entry before the first colon means the current folder by POSIX rules, just as "."
  // does. The third entry is relative without naming the current folder itself.
  ScopedEnv path("PATH", ":.:relative/bin");
  probe_system_helpers(runtime::parse_catalog_ini("[tool.localtool]\nversion=1.0\nsystem_eligible=true\n"));
  std::filesystem::current_path(saved);
  EXPECT_FALSE(probe_accepted("tool.localtool"));
}

}  // namespace
}  // namespace corvanthel::bootstrap
