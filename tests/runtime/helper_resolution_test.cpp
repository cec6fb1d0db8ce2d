// Helper resolution: the order of places with both platforms' names, readiness, the record.
#include "core/runtime/helper_resolution.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/app/command_table.hpp"
#include "kit/profile_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::runtime {
namespace {

namespace fs = std::filesystem;

// The default contents are non-empty because a zero-byte program counts as invalid, as
// InstalledCopiesMustBeWhole checks. Callers pass nested paths such as override/gs/bin/gs without
// making the folders first, so write_file has to create the parents.
void put(const fs::path& path, std::string_view contents = "program") {
  testing::write_file(path, contents);
  ::chmod(path.c_str(), 0755);
}

// The settings are filled in by hand with a Windows-shaped profile, so Windows names are checked
// on a POSIX host and no environment variable takes part. Read together, the cases put the
// override before bundled and downloaded copies, the catalog path before app/tools, an accepted
// system copy before app/tools and downloads, app/tools before downloads, and the bare name last.
TEST(HelperResolutionWindowsTest, NamedPlacesInOrder) {
  struct Case {
    const char* name;
    const char* helper;
    std::vector<const char*> files;  // relative to the sandbox
    const char* record_section;      // installed-versions record accepting a system copy
    bool force_bundled;
    std::string expected;  // relative to the sandbox, or a bare name
  };
  // Members left out of a designated initialiser are value-initialised, so a case without
  // record_section has a null pointer there and force_bundled is false.
  const Case cases[] = {
      {.name = "override beats a downloaded copy",
       .helper = "ffmpeg",
       .files = {"override/ffmpeg.exe", "downloaded/ffmpeg.exe", "app/tools/windows/ffmpeg.exe"},
       .expected = "override/ffmpeg.exe"},
      {.name = "override: the bare name without name.exe",
       .helper = "ffmpeg",
       .files = {"override/ffmpeg"},
       .expected = "override/ffmpeg"},
      {.name = "override holding only gswin64.exe",
       .helper = "gs",
       .files = {"override/gs/bin/gswin64.exe"},
       .expected = "override/gs/bin/gswin64.exe"},
      {.name = "override gs prefers gswin64c.exe, name in any case",
       .helper = "GS",
       .files = {"override/gs/bin/gswin64.exe", "override/gs/bin/gswin64c.exe"},
       .expected = "override/gs/bin/gswin64c.exe"},
      {.name = "override qpdf: never qpdf.exe at the top",
       .helper = "qpdf",
       .files = {"override/qpdf.exe"},
       .expected = "qpdf"},
      {.name = "override name ending in .exe",
       .helper = "tool.EXE",
       .files = {"override/tool.EXE"},
       .expected = "override/tool.EXE"},
      {.name = "catalog path under the bundle root",
       .helper = "ffprobe",
       .files = {"app/tools/windows/ffprobe.exe", "app/tools/ffprobe.exe"},
       .expected = "app/tools/windows/ffprobe.exe"},
      {.name = "system copy accepted (TRUE) wins over tools and downloads",
       .helper = "ffprobe",
       .files = {"app/tools/ffprobe.exe", "downloaded/ffprobe.exe"},
       .record_section = "tool.ffprobe",
       .expected = "ffprobe"},
      {.name = "forced bundled tools skip the system copy",
       .helper = "ffprobe",
       .files = {"downloaded/ffprobe.exe"},
       .record_section = "tool.ffprobe",
       .force_bundled = true,
       .expected = "downloaded/ffprobe.exe"},
      {.name = "yt-dlp is never taken from the system",
       .helper = "yt-dlp",
       .files = {"downloaded/yt-dlp.exe"},
       .record_section = "tool.yt-dlp",
       .expected = "downloaded/yt-dlp.exe"},
      {.name = "application tools folder qpdf",
       .helper = "qpdf",
       .files = {"app/tools/qpdf/bin/qpdf.exe", "downloaded/qpdf/bin/qpdf.exe",
                 "downloaded/qpdf/bin/qpdf30.dll"},
       .expected = "app/tools/qpdf/bin/qpdf.exe"},
      {.name = "downloaded qpdf with its dll",
       .helper = "qpdf",
       .files = {"downloaded/qpdf/bin/qpdf.exe", "downloaded/qpdf/bin/qpdf30.dll"},
       .expected = "downloaded/qpdf/bin/qpdf.exe"},
      {.name = "downloaded qpdf without its dll",
       .helper = "qpdf",
       .files = {"downloaded/qpdf/bin/qpdf.exe"},
       .expected = "qpdf"},
      {.name = "downloaded gs",
       .helper = "gs",
       .files = {"downloaded/gs/bin/gswin64c.exe"},
       .expected = "downloaded/gs/bin/gswin64c.exe"},
      {.name = "nothing anywhere",
       .helper = "bun",
       .files = {},
       .expected = "bun"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sandbox for each case keeps a file planted by one case from satisfying the next.
    testing::TempDir sandbox;
    for (const char* file : c.files) {
      put(sandbox / file);
    }
    ResolutionSettings settings;
    settings.profile = &testing::windows_shaped_profile();
    settings.tools_dir_override = sandbox / "override";
    settings.downloaded_tools_dir = sandbox / "downloaded";
    settings.force_bundled_tools = c.force_bundled;
    // With no section given, no record is written at all, so nothing has accepted a system copy.
    // The record has to go under downloaded_tools_dir, because installed_versions_path derives its
    // place from that folder.
    if (c.record_section != nullptr) {
      testing::write_file(installed_versions_path(settings.downloaded_tools_dir),
                          "[" + std::string(c.record_section) + "]\nversion=1\nsystem=TRUE\n\n");
    }
    const fs::path resolved = resolve_helper_path(c.helper, sandbox / "app", settings);
    // A slash marks a file inside the sandbox, and its absence a bare name. "override/ffmpeg"
    // gains the sandbox prefix, while "qpdf" is compared as it stands, which means that no planted
    // file was chosen.
    const fs::path expected = c.expected.find('/') == std::string::npos
                                  ? fs::path(c.expected)
                                  : sandbox / c.expected;
    EXPECT_EQ(resolved, expected);
  }
}

// Being present is not enough: the program must be a non-empty file, and with the Windows profile
// qpdf also needs a non-empty dll beside it. The case in capitals supplies the program without the
// dll, so its false result fits the dll rule holding for the section name in any case.
TEST(HelperResolutionWindowsTest, InstalledCopiesMustBeWhole) {
  struct Case {
    const char* name;
    const char* section;
    std::vector<std::pair<const char*, const char*>> files;  // path, contents
    const char* path;
    const platform::PlatformProfile* profile;
    bool expected;
  };
  const Case cases[] = {
      {"zero-byte program", "tool.ffmpeg", {{"ffmpeg.exe", ""}}, "ffmpeg.exe",
       &testing::windows_shaped_profile(), false},
      {"program", "tool.ffmpeg", {{"ffmpeg.exe", "x"}}, "ffmpeg.exe",
       &testing::windows_shaped_profile(), true},
      {"qpdf with zero-byte dll", "tool.qpdf",
       {{"qpdf/bin/qpdf.exe", "x"}, {"qpdf/bin/qpdf30.dll", ""}}, "qpdf/bin/qpdf.exe",
       &testing::windows_shaped_profile(), false},
      {"qpdf section in capitals", "TOOL.QPDF",
       {{"qpdf/bin/qpdf.exe", "x"}}, "qpdf/bin/qpdf.exe", &testing::windows_shaped_profile(), false},
      {"linux qpdf needs nothing more", "tool.qpdf", {{"qpdf/bin/qpdf", "x"}}, "qpdf/bin/qpdf",
       &platform::linux_profile(), true},
      {"a folder is not a program", "tool.bun", {{"bun/x", "x"}}, "bun",
       &platform::linux_profile(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    // Contents are passed through because an empty string is what makes the zero-byte cases. For
    // "bun/x" the parent folder takes the name bun, so the checked path is a directory.
    for (const auto& [path, contents] : c.files) {
      put(dir / path, contents);
    }
    EXPECT_EQ(is_installed_helper_valid(c.section, dir / c.path, *c.profile), c.expected);
  }
  // This path has no folder part, so its parent path is empty. The answer must still be a plain
  // false.
  EXPECT_FALSE(is_installed_helper_valid("tool.qpdf", "qpdf.exe", testing::windows_shaped_profile()));
}

// Destinations are worked out from text alone; "D" need not exist. An empty optional means the
// section gives no place to install to.
TEST(HelperInstallNamesTest, DestinationsPerPlatform) {
  struct Case {
    const char* section;
    std::optional<fs::path> windows;
    std::optional<fs::path> linux;
  };
  // qpdf is recognised in any case, yet "Tool.ffmpeg" gives nothing, so for other helpers the
  // "tool." prefix must match exactly. "tool.bun.EXE" already ends in the Windows suffix, so the
  // result is D/bun.EXE and not D/bun.EXE.exe.
  const Case cases[] = {
      {"tool.qpdf", "D/qpdf/bin/qpdf.exe", "D/qpdf/bin/qpdf"},
      {"Tool.QPDF", "D/qpdf/bin/qpdf.exe", "D/qpdf/bin/qpdf"},
      {"tool.gs", "D/gs/bin/gswin64c.exe", "D/gs/bin/gs"},
      {"tool.ffmpeg", "D/ffmpeg.exe", "D/ffmpeg"},
      {"tool.bun.EXE", "D/bun.EXE", "D/bun.EXE"},
      {"Tool.ffmpeg", std::nullopt, std::nullopt},
      {"app", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    EXPECT_EQ(helper_install_destination("D", c.section, testing::windows_shaped_profile()), c.windows);
    EXPECT_EQ(helper_install_destination("D", c.section, platform::linux_profile()), c.linux);
  }
}

TEST(HelperSettingsTest, EnvironmentRules) {
  testing::SandboxedApp app;
  {
    // A value of spaces alone counts as unset.
    testing::ScopedEnv blank("CORVANTHEL_TOOLS_DIR", "   ");
    EXPECT_EQ(tools_dir_override(), std::nullopt);
  }
  {
    // Spaces around a real value are kept, since they can be part of a folder name. Trimming
    // serves only to decide whether the value is blank.
    testing::ScopedEnv padded("CORVANTHEL_TOOLS_DIR", " /opt/tools ");
    EXPECT_EQ(tools_dir_override(), fs::path(" /opt/tools "));
  }
  // The last folder comes from the profile, so both platforms can share one data folder without
  // mixing their programs. Without an argument the Linux profile applies here.
  EXPECT_EQ(downloaded_tools_dir(), app.data_dir() / "downloaded-tools" / "linux");
  EXPECT_EQ(downloaded_tools_dir(testing::windows_shaped_profile()),
            app.data_dir() / "downloaded-tools" / "windows");

  // This record accepts the system ffprobe, so in the loop below the force variable alone decides
  // the answer for it.
  testing::write_file(installed_versions_path(downloaded_tools_dir()),
                      "[tool.ffprobe]\nversion=8.1.0\nsystem=TRUE\n\n");
  const Catalog catalog = bundled_catalog();
  struct Case {
    std::optional<std::string> force;
    bool expected;
  };
  // Only the exact texts "yes", "1" and "true" force bundled tools in these cases. "YES" and "
  // yes" do not, unlike the record's system=TRUE, which is accepted in capitals.
  const Case cases[] = {{std::nullopt, true}, {"yes", false}, {"1", false}, {"true", false},
                        {"YES", true},        {" yes", true}, {"0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.force.value_or("(unset)"));
    testing::ScopedEnv force("CORVANTHEL_FORCE_BUNDLED_TOOLS", c.force);
    EXPECT_EQ(use_system_helper(catalog, "tool.ffprobe"), c.expected);
    // The record has no yt-dlp section here; NamedPlacesInOrder covers the case where one exists
    // and is still passed over.
    EXPECT_FALSE(use_system_helper(catalog, "tool.yt-dlp"));
  }
}

// No settings are passed in this test, so resolution reads them from the environment. The
// ScopedEnv must therefore stay alive until the last check.
TEST(HelperResolutionLinuxTest, OverrideAndBesideTheProgram) {
  testing::SandboxedApp app;
  testing::TempDir sandbox;
  put(sandbox / "override/qpdf/bin/qpdf");
  put(sandbox / "override/gs/bin/gs");
  fs::create_directories(sandbox / "override/ffmpeg");  // a folder never counts
  put(sandbox / "app/pdfcpu");
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", (sandbox / "override").string());
  const fs::path root = sandbox / "app";
  EXPECT_EQ(resolve_helper_path("qpdf", root), sandbox / "override/qpdf/bin/qpdf");
  EXPECT_EQ(resolve_helper_path("gs", root), sandbox / "override/gs/bin/gs");
  // The override holds only a folder called ffmpeg, so the search goes on, finds nothing under the
  // root and ends at the bare name.
  EXPECT_EQ(resolve_helper_path("ffmpeg", root), fs::path("ffmpeg"));
  EXPECT_EQ(resolve_helper_path("pdfcpu", root), root / "pdfcpu");
  EXPECT_TRUE(is_helper_ready("pdfcpu", root));
}

// This needs the listed helpers installed on the machine's PATH. The empty root, the sandboxed
// data folder and the unset override leave no other copy to find, so being ready rests on the PATH
// search.
TEST(HelperResolutionLinuxTest, DebianHelpersResolveToBareNamesAndAreReady) {
  testing::SandboxedApp app;
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  testing::TempDir root;
  for (const char* name : {"ffmpeg", "ffprobe", "qpdf", "gs", "yt-dlp"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(resolve_helper_path(name, root.path()), fs::path(name));
    EXPECT_TRUE(is_helper_ready(name, root.path()));
  }
  // An absent helper still resolves to a bare name, so callers that mean to run it must ask for
  // readiness or use ready_helper_path, which comes back empty here.
  EXPECT_FALSE(is_helper_ready("corvanthel-absent-helper", root.path()));
  EXPECT_FALSE(ready_helper_path("corvanthel-absent-helper", root.path()));
  EXPECT_TRUE(found_on_path("sh"));
  // The PATH search takes names, not paths: a text with a slash is refused even where that file
  // exists.
  EXPECT_FALSE(found_on_path("/bin/sh"));
}

TEST(HelperResolutionRecordTest, FieldsForBothPlatforms) {
  testing::SandboxedApp app;
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const std::string downloads = official_downloads_location();
  EXPECT_TRUE(downloads.starts_with("https://"));
  EXPECT_TRUE(downloads.ends_with("/corvanthel/downloads"));

  ResolutionSettings windows = ResolutionSettings::from_environment();
  // The profile and the download folder are separate settings and must be changed together. With
  // the profile alone, cache_path would still point into the linux folder taken from the
  // environment.
  windows.profile = &testing::windows_shaped_profile();
  windows.downloaded_tools_dir = downloaded_tools_dir(testing::windows_shaped_profile());
  const Json ffmpeg = to_json(build_helper_resolution(bundled_catalog(), "ffmpeg", ".", windows));
  EXPECT_EQ(ffmpeg["name"], "ffmpeg");
  EXPECT_EQ(ffmpeg["catalog_section"], "tool.ffmpeg");
  EXPECT_EQ(ffmpeg["bundled_relative_path"], "tools/windows/ffmpeg.exe");
  // cache_path ends in the helper's plain name without .exe, unlike the bundled path and the
  // download address.
  EXPECT_EQ(ffmpeg["cache_path"],
            (app.data_dir() / "downloaded-tools" / "windows" / "ffmpeg").string());
  EXPECT_EQ(ffmpeg["download_url"], downloads + "/tools/windows/ffmpeg.exe");
  EXPECT_EQ(ffmpeg["system_eligible"], true);

  const Json qpdf = app::invoke_command({}, "get_helper_resolution",
                                        {{"name", "qpdf"}, {"bundleRoot", "."}})
                        .value();
  // Here bundled_relative_path is the string "false", not a boolean, and it goes with a null
  // download_url. A reader of this record must not take each non-null text for a usable path.
  const Json expected = {
      {"name", "qpdf"},
      {"catalog_section", "tool.qpdf"},
      {"bundled_relative_path", "false"},
      {"cache_path", (app.data_dir() / "downloaded-tools" / "linux" / "qpdf").string()},
      {"download_url", nullptr},
      {"system_eligible", true},
      {"resolved_path", "qpdf"},
  };
  EXPECT_EQ(qpdf, expected);
  EXPECT_EQ(qpdf.dump(), expected.dump()) << "fields in order";

  struct Case {
    const char* name;
    Json expected_resolved;
  };
  // Neither name is in the catalog. "sh" is on the PATH and so has a resolved path, while the
  // absent name gives null instead of the bare name that resolve_helper_path would return.
  const Case cases[] = {{"corvanthel-absent-helper", nullptr}, {"sh", "sh"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json unknown = to_json(build_helper_resolution(bundled_catalog(), c.name, "."));
    EXPECT_EQ(unknown["bundled_relative_path"], nullptr);
    EXPECT_EQ(unknown["download_url"], nullptr);
    EXPECT_EQ(unknown["system_eligible"], false);
    EXPECT_EQ(unknown["resolved_path"], c.expected_resolved);
  }

  // bundleRoot is required: leaving it out gives an error result, not a default root.
  const Result<Json> missing_root =
      app::invoke_command({}, "get_helper_resolution", {{"name", "qpdf"}});
  EXPECT_FALSE(missing_root.ok());
}

}  // namespace
}  // namespace corvanthel::runtime
