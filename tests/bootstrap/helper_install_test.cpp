// Installing plain programs and bsdtar-made zip archives, refusals of names that would leave the
// folder, and the installed-versions record's exact bytes.
#include "core/bootstrap/helper_install.hpp"

#include <gtest/gtest.h>

#include "core/bootstrap/download_client.hpp"
#include "core/bootstrap/version_probe.hpp"
#include "core/runtime/catalog.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::bootstrap {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Copies by length, so an archive read from disk keeps its zero bytes. A bare literal passed here
// is measured up to its first zero byte and must not contain one.
Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Every path under `root`, relative, sorted.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> paths;
  // A missing folder counts as empty; without this check the iterator below would throw. Tests can
  // thus ask about a folder that was never made.
  if (!fs::exists(root)) {
    return paths;
  }
  // Folders are listed as well as files, and links to folders are named but not entered, which is
  // the iterator's default.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    paths.push_back(entry.path().lexically_relative(root).string());
  }
  // The iteration order is unspecified, so exact comparisons need the sort.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Looks at the owner's execute bit alone; group and other bits do not matter here.
bool is_executable(const fs::path& path) {
  return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// Fixture for the install tests. Each test gets its own temporary root with an empty tools folder
// inside. Staging files, archives and the outside folder are placed next to tools_, not in it, so
// tree(tools_) shows just what the installer left behind.
class HelperInstallTest : public ::testing::Test {
 protected:
  HelperInstallTest() : tools_(root_ / "tools") { fs::create_directories(tools_); }

  // A zip archive made with bsdtar from the files under a staging folder.
  Bytes make_zip(const std::vector<std::pair<std::string, std::string>>& files) const {
    const fs::path staging = root_ / "staging";
    // Both the staging folder and the old archive are removed first, so a second call in one test
    // cannot carry over files from the first.
    fs::remove_all(staging);
    for (const auto& [relative, contents] : files) {
      fs::create_directories((staging / relative).parent_path());
      testing::write_file(staging / relative, contents);
    }
    const fs::path archive = root_ / "made.zip";
    fs::remove(archive);
    // Changing into the folder keeps the names in the archive relative, such as qpdf/bin/qpdf. The
    // shell's * does not match names with a leading dot, and the single quotes mean that the paths
    // must not contain one.
    const auto run = testing::run_shell("cd '" + staging.string() + "' && bsdtar --format zip -cf '" +
                                        archive.string() + "' *");
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_EQ(run.exit_code, 0);
    return to_bytes(testing::read_file(archive));
  }

  // Must stay declared before tools_: members are initialised in this order, and tools_ is built
  // from root_.
  TempDir root_;
  fs::path tools_;
};

TEST_F(HelperInstallTest, PlainProgramIsRenamedIntoPlaceAndExecutable) {
  testing::write_file(tools_ / "ffmpeg", "old program");
  // The rule false means the bytes are the program itself. They replace the old file, and the
  // exact listing below shows that no temporary file stays beside it.
  ASSERT_TRUE(install_helper_artifact(tools_, "tool.ffmpeg", to_bytes("#!/bin/sh\necho new\n"),
                                      "false")
                  .ok());
  EXPECT_EQ(testing::read_file(tools_ / "ffmpeg"), "#!/bin/sh\necho new\n");
  EXPECT_TRUE(is_executable(tools_ / "ffmpeg"));
  EXPECT_EQ(tree(tools_), std::vector<std::string>{"ffmpeg"});

  // Without a zip rule the bytes are likewise taken as a plain program.
  ASSERT_TRUE(install_helper_artifact(tools_, "tool.bun", to_bytes("bun"), std::nullopt).ok());
  EXPECT_EQ(testing::read_file(tools_ / "bun"), "bun");
}

TEST_F(HelperInstallTest, ZipArchiveIsUnpackedWithItsProofFile) {
  const Bytes archive = make_zip({{"qpdf/bin/qpdf", "#!/bin/sh\necho qpdf 12.3.2\n"},
                                  {"qpdf/lib/libqpdf.so", "library"}});
  // The rule True is accepted with a capital and unpacks straight into the tools folder. Success
  // also needs the file that proves the helper arrived, here qpdf/bin/qpdf.
  Result<void> installed = install_helper_artifact(tools_, "tool.qpdf", archive, "True");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(tree(tools_), (std::vector<std::string>{"qpdf", "qpdf/bin", "qpdf/bin/qpdf", "qpdf/lib",
                                                    "qpdf/lib/libqpdf.so"}));
  EXPECT_TRUE(is_executable(tools_ / "qpdf/bin/qpdf"));

  // Zip rule FALSE in capitals is an archive unpacked into a folder of that name.
  const Bytes ffmpeg_archive = make_zip({{"ffmpeg", "program"}});
  // The tools folder itself is gone before this call, so the installer has to create the path it
  // unpacks into.
  fs::remove_all(tools_);
  Result<void> capital = install_helper_artifact(tools_, "tool.ffmpeg", ffmpeg_archive, "FALSE");
  ASSERT_FALSE(capital.ok());
  EXPECT_EQ(capital.error(), "The downloaded archive for ffmpeg did not contain ffmpeg.");
  // The proof file is looked for after unpacking, so the unpacked files remain even though the
  // call failed. It was expected at tools/ffmpeg, while the archive put it at tools/FALSE/ffmpeg.
  EXPECT_EQ(tree(tools_), (std::vector<std::string>{"FALSE", "FALSE/ffmpeg"}));
}

// Each case breaks one stage, from the empty check through the archive format and the unpacking to
// the proof file, and the sentence shows which stage stopped it.
TEST_F(HelperInstallTest, FailuresNameTheHelperAndLeaveNoArchive) {
  struct Case {
    std::string name;
    std::string section;
    Bytes bytes;
    std::optional<std::string> zip_rule;
    std::string expected_error;
  };
  // The one-byte file and the HTML text are turned away as no archive. The bytes that start with
  // the zip signature PK 03 04 get past that check and fail while unpacking, hence the different
  // sentence.
  const std::vector<Case> cases = {
      {.name = "empty program", .section = "tool.ffmpeg", .bytes = {}, .zip_rule = "false",
       .expected_error = "The downloaded file for ffmpeg was empty."},
      {.name = "empty archive", .section = "tool.qpdf", .bytes = {}, .zip_rule = "true",
       .expected_error = "The downloaded file for qpdf was empty."},
      {.name = "one byte", .section = "tool.qpdf", .bytes = to_bytes("P"), .zip_rule = "true",
       .expected_error = "The downloaded file for qpdf was not a valid archive."},
      {.name = "not an archive", .section = "tool.gs", .bytes = to_bytes("<html>"),
       .zip_rule = "true", .expected_error = "The downloaded file for gs was not a valid archive."},
      {.name = "damaged archive", .section = "tool.qpdf", .bytes = to_bytes("PK\x03\x04garbage"),
       .zip_rule = "true", .expected_error = "The downloaded archive could not be unpacked ("},
      {.name = "archive without the program", .section = "tool.qpdf",
       .bytes = make_zip({{"readme.txt", "hello"}}), .zip_rule = "true",
       .expected_error = "The downloaded archive for qpdf did not contain qpdf/bin/qpdf."},
      {.name = "not a tool section", .section = "app", .bytes = to_bytes("x"),
       .zip_rule = std::nullopt, .expected_error = "Unknown install destination for app."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so a file left by one cannot satisfy or disturb the next.
    fs::remove_all(tools_);
    fs::create_directories(tools_);
    Result<void> installed = install_helper_artifact(tools_, c.section, c.bytes, c.zip_rule);
    ASSERT_FALSE(installed.ok());
    // Compared as a prefix, because the unpacking error goes on after the bracket with details
    // that the test does not fix.
    EXPECT_EQ(installed.error().substr(0, c.expected_error.size()), c.expected_error);
    for (const std::string& path : tree(tools_)) {
      // The archive is stored under a name with .download.zip while it is unpacked, and it must be
      // gone after a failure too.
      EXPECT_EQ(path.find(".download.zip"), std::string::npos) << path;
    }
  }
}

TEST_F(HelperInstallTest, OutsideNamesNeverLeaveTheFolder) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  // By its name, linked lies inside the tools folder; that it leads outside shows only when the
  // link is resolved.
  fs::create_directory_symlink(outside, tools_ / "linked");
  // The archive holds the very file that tool.evil needs, so the zip cases cannot fail merely for
  // want of a proof file.
  const Bytes archive = make_zip({{"evil", "program"}});
  struct Case {
    std::string name;
    std::string section;
    std::optional<std::string> zip_rule;
  };
  // The names reach the path in two ways: through the section after the tool prefix, and through
  // the zip rule used as a folder. For example, sub/../../outside enters sub, leaves it, then
  // climbs one level above tools.
  const std::vector<Case> cases = {
      {.name = "dot dot name", .section = "tool..", .zip_rule = "false"},
      {.name = "slash in name", .section = "tool.../outside/evil", .zip_rule = "false"},
      {.name = "parent zip folder", .section = "tool.evil", .zip_rule = "../outside"},
      {.name = "hidden parent", .section = "tool.evil", .zip_rule = "sub/../../outside"},
      {.name = "absolute zip folder", .section = "tool.evil", .zip_rule = outside.string()},
      {.name = "through a link", .section = "tool.evil", .zip_rule = "linked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<void> installed = install_helper_artifact(tools_, c.section, archive, c.zip_rule);
    EXPECT_FALSE(installed.ok());
    // An error alone is not enough: nothing may have been written outside before the refusal,
    // neither in the linked folder nor directly above tools.
    EXPECT_TRUE(tree(outside).empty());
    EXPECT_FALSE(fs::exists(root_ / "evil"));
  }
}

TEST_F(HelperInstallTest, RecordHasTheExactLines) {
  // The probe cache is shared state that outlives a test, so it is emptied before the made-up
  // results go in and again after the record is written.
  clear_probe_cache();
  // Three kinds of probe result: found with a version writes system and system_version, found
  // without one writes system alone, and not found adds no line.
  record_probe("tool.ffmpeg", true, "8.2.0");
  record_probe("tool.pdfcpu", true, "");
  record_probe("tool.ffprobe", false, "");
  // The tools folder holds no helper files here, yet the catalog's versions are written: without a
  // PreviousRecord the files are not consulted. The numbers below are those of the built-in
  // catalog and must change with it.
  ASSERT_TRUE(write_installed_versions(tools_, runtime::bundled_catalog()));
  clear_probe_cache();
  EXPECT_EQ(testing::read_file(tools_ / "corvanthel-installed-versions.ini"),
            "[tool.bun]\nversion=1.3.13\n\n"
            "[tool.ffmpeg]\nversion=8.1.0\nsystem=true\nsystem_version=8.2.0\n\n"
            "[tool.ffprobe]\nversion=8.1.0\n\n"
            "[tool.pdfcpu]\nversion=0.11.1\nsystem=true\n\n"
            "[tool.yt-dlp]\nversion=2026.06.09\n\n");

  // A catalog without tool sections replaces the earlier record with an empty file; the old lines
  // do not survive.
  ASSERT_TRUE(write_installed_versions(tools_, runtime::parse_catalog_ini("[app]\nversion=1\n")));
  EXPECT_EQ(testing::read_file(tools_ / "corvanthel-installed-versions.ini"), "");
  // The folder has to exist already; writing reports false for a missing one.
  EXPECT_FALSE(write_installed_versions(root_ / "missing-folder", runtime::bundled_catalog()));
}

// Three helpers, three outcomes. bun was installed in this run and gets the catalog's 1.3.13.
// ffmpeg has a file but was not installed now, so it keeps the earlier 7.0. yt-dlp has neither a
// file nor an earlier entry and is left out.
TEST_F(HelperInstallTest, KeepingThePreviousRecordForHelpersNotInstalled) {
  clear_probe_cache();
  const runtime::Catalog catalog = runtime::parse_catalog_ini(
      "[tool.bun]\npath_linux=b\nversion=1.3.13\n[tool.ffmpeg]\npath_linux=f\nversion=8.1.0\n"
      "[tool.yt-dlp]\npath_linux=y\nrelease=2026.06.09\n");
  testing::write_file(tools_ / "bun", "new bun");
  testing::write_file(tools_ / "ffmpeg", "old ffmpeg");
  // installed_sections names what this run really installed. Without it the record would claim
  // ffmpeg 8.1.0 while the old program is still in the folder.
  const PreviousRecord keep{
      .previous = runtime::parse_catalog_ini("[tool.bun]\nversion=1.0\n[tool.ffmpeg]\nversion=7.0\n"),
      .installed_sections = {"tool.bun"},
  };
  EXPECT_EQ(installed_versions_text(tools_, catalog, &keep),
            "[tool.bun]\nversion=1.3.13\n\n[tool.ffmpeg]\nversion=7.0\n\n");
}

}  // namespace
}  // namespace corvanthel::bootstrap
