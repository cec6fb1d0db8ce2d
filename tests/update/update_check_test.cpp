// The update check: manifest tables, installer URLs and the remote check against a loopback site.
#include "core/update/update_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app/app_info.hpp"
#include "core/app/command_table.hpp"
#include "kit/https_server.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::update {
namespace {

// Builds the smallest manifest that passes the name and version checks. It has no path_linux line,
// which is why the version cases expect no installer path. The version goes in unaltered, so an
// empty string gives a key that is present with an empty value.
std::string manifest_with_version(const std::string& version) {
  return "[app]\nname=Corvanthel\nversion=" + version + "\n";
}

TEST(EvaluateUpdateManifest, ComparesVersionsAsNumberTriples) {
  struct Case {
    const char* latest;
    bool update_available;
  };
  // Each piece is read as a number, and a piece that is not a plain number counts as 0. Against
  // 1.2.0, "v1.3.0" becomes 0.3.0 and is older, "1.2.1-beta" becomes 1.2.0 and is equal, while
  // "1.3.0-beta" becomes 1.3.0 and is newer. One leading plus is accepted, so "1.2.+1" is newer;
  // 4294967296 does not fit 32 bits and counts as 0.
  const std::vector<Case> cases = {
      {"1.10.0", true},     {"1.2", false},        {"1.2.0", false},     {"1.2.0.9", false},
      {"2", true},          {"v1.3.0", false},     {"+1.3.0", true},     {"1.2.1-beta", false},
      {"1.3.0-beta", true}, {"1.1.9", false},      {"", false},          {"1.2.+1", true},
      {"1.2. 1", false},    {"4294967296.0.0", false}, {"1.4294967295.0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latest);
    auto result = evaluate_update_manifest(manifest_with_version(c.latest), "1.2.0");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->current_version, "1.2.0");
    // The manifest's own text is reported, not the parsed triple: "1.2" stays "1.2", and an empty
    // version stays empty.
    EXPECT_EQ(result->latest_version, c.latest);
    EXPECT_EQ(result->update_available, c.update_available);
    EXPECT_FALSE(result->installer_path.has_value());
  }
}

TEST(EvaluateUpdateManifest, MissingNameOrVersionFails) {
  struct Case {
    const char* name;
    const char* manifest;
    const char* error;
  };
  // The name is looked up before the version, so empty text, which lacks both, reports the name.
  // Section and key names are matched with their case: "[App]" and "Name" count as absent. An
  // absent version key fails, unlike the empty value accepted in the version table above.
  const std::vector<Case> cases = {
      {.name = "no app section", .manifest = "[tool.ffmpeg]\nversion=1\n",
       .error = "Manifest is missing [app] name."},
      {.name = "empty text", .manifest = "", .error = "Manifest is missing [app] name."},
      {.name = "no name", .manifest = "[app]\nversion=9.0.0\n",
       .error = "Manifest is missing [app] name."},
      {.name = "no version", .manifest = "[app]\nname=Corvanthel\n",
       .error = "Manifest is missing [app] version."},
      {.name = "name in capitals", .manifest = "[app]\nName=x\nversion=9\n",
       .error = "Manifest is missing [app] name."},
      {.name = "keys under another section", .manifest = "[App]\nname=x\nversion=9\n",
       .error = "Manifest is missing [app] name."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = evaluate_update_manifest(c.manifest, "1.2.0");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(EvaluateUpdateManifest, InstallerPathStaysInsideTheDownloadsFolder) {
  const std::string location = downloads_location();
  struct Case {
    const char* name;
    const char* lines;
    std::optional<std::string> installer;
  };
  // Leading slashes are dropped before the path is joined to the downloads location, and nothing
  // left means no installer. A segment that is exactly "." or ".." refuses the whole path, even
  // when percent-encoded in mixed case, and so does a backslash. Dots within a longer segment, as
  // in "v1..2", are kept.
  const std::vector<Case> cases = {
      {.name = "leading slash dropped", .lines = "path_linux = /tools/Setup.deb\n",
       .installer = location + "/tools/Setup.deb"},
      {.name = "plain", .lines = "path_linux=corvanthel-linux.deb\n",
       .installer = location + "/corvanthel-linux.deb"},
      {.name = "dots inside a name are fine", .lines = "path_linux=v1..2/app.deb\n",
       .installer = location + "/v1..2/app.deb"},
      {.name = "only slashes", .lines = "path_linux=///\n", .installer = std::nullopt},
      {.name = "empty", .lines = "path_linux=\n", .installer = std::nullopt},
      {.name = "missing", .lines = "", .installer = std::nullopt},
      {.name = "other platforms' keys are not read",
       .lines = "path_windows_arm64=Setup.msi\npath_linux_arm64=a.deb\n",
       .installer = std::nullopt},
      {.name = "parent segment", .lines = "path_linux=../../etc/app.deb\n",
       .installer = std::nullopt},
      {.name = "parent segment inside", .lines = "path_linux=tools/../../app.deb\n",
       .installer = std::nullopt},
      {.name = "current segment", .lines = "path_linux=./app.deb\n", .installer = std::nullopt},
      {.name = "encoded parent segment", .lines = "path_linux=%2E%2e/app.deb\n",
       .installer = std::nullopt},
      {.name = "backslash", .lines = "path_linux=tools\\app.deb\n", .installer = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result =
        evaluate_update_manifest("[app]\nname=Corvanthel\nversion=1.3.0\n" + std::string(c.lines),
                                 "1.2.0");
    // A refused or absent path does not fail the check; the version verdict still stands and just
    // the installer path is left empty.
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->installer_path, c.installer);
  }
}

TEST(ParseAppVersion, PiecesAndFallbacks) {
  struct Case {
    const char* text;
    std::array<std::uint32_t, 3> expected;
  };
  // A bad piece becomes 0 without disturbing its neighbours: " 1.2.3" gives 0, 2, 3 because the
  // space is not trimmed. Missing pieces are 0 and a fourth is ignored. In "+.1.++2" a lone plus
  // and a double plus both give 0. 4294967295 is the largest value that fits.
  const std::vector<Case> cases = {
      {"1.2.3", {1, 2, 3}},     {"1.2.3.4", {1, 2, 3}}, {"7", {7, 0, 0}},
      {" 1.2.3", {0, 2, 3}},    {"1..3", {1, 0, 3}},    {"+.1.++2", {0, 1, 0}},
      {"01.002.3", {1, 2, 3}},  {"-1.2.3", {0, 2, 3}},  {"4294967295.4294967296.1", {4294967295U, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_app_version(c.text), c.expected);
  }
}

TEST(CheckUpdateCommand, AnswersTheRecordInFieldOrder) {
  auto answer = app::invoke_command(
      commands::CommandContext{}, "check_update",
      Json{{"manifestText", "[app]\r\nname=Corvanthel\r\nversion=1.3.0\r\npath_linux=a.deb\r\n"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Comparing the dumped text pins the field order as well as the values. The current version
  // comes from the running program here, so this literal must change with it. The CRLF input also
  // shows that no carriage return ends up in a value.
  EXPECT_EQ(answer->dump(), R"({"current_version":"1.2.0","latest_version":"1.3.0",)"
                            R"("update_available":true,"installer_path":")" +
                                downloads_location() + R"(/a.deb"})");
  // Leaving out manifestText is an error, not an empty manifest.
  EXPECT_FALSE(app::invoke_command({}, "check_update", Json::object()).ok());
}

class RemoteCheckTest : public ::testing::Test {
 protected:
  // Must stay declared before site_, which is built from it. Members are destroyed in reverse
  // order, so the site override ends while the server still exists.
  testing::HttpsTestServer server_;
  testing::ScopedDownloadSite site_{server_};
};

TEST_F(RemoteCheckTest, JudgesTheRemoteManifest) {
  server_.put_file("corvanthel-versions.ini",
                   "[app]\nname=Corvanthel\nversion=1.4.0\npath_linux=corvanthel-1.4.0.deb\n");
  auto answer = app::invoke_command({}, "check_update_remote", Json::object());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->at("latest_version"), "1.4.0");
  EXPECT_EQ(answer->at("update_available"), true);
  EXPECT_EQ(answer->at("installer_path"), server_.url("/files/corvanthel-1.4.0.deb"));
  // One request shows that the check fetches the manifest and does not start downloading the
  // package it names.
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].path, "/files/corvanthel-versions.ini");
  EXPECT_EQ(requests[0].user_agent, std::string("Corvanthel/") + app::kAppVersion);
}

// A manifest that cannot be fetched is no answer about releases: the check says it could not
// reach the site, never "no update".
TEST_F(RemoteCheckTest, UnreachableSiteIsAFailure) {
  struct Case {
    const char* name;
    std::optional<std::string> manifest;  // none: the site answers 404
  };
  // Both cases share one server, so the missing manifest has to come first, before a file is put
  // under that name.
  const std::vector<Case> cases = {
      {.name = "missing manifest", .manifest = std::nullopt},
      {.name = "blank manifest", .manifest = " \r\n\t\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.manifest) {
      server_.put_file("corvanthel-versions.ini", *c.manifest);
    }
    auto answer = app::invoke_command({}, "check_update_remote", Json::object());
    ASSERT_FALSE(answer.ok()) << answer->dump();
    EXPECT_EQ(answer.error(),
              "Could not reach the Corvanthel download site to check for updates. Make sure you "
              "are online, then try again.");
  }
}

// This manifest was fetched and has text, so the evaluator's own error passes through instead of
// the could-not-reach sentence.
TEST_F(RemoteCheckTest, BrokenRemoteManifestIsTheAnswer) {
  server_.put_file("corvanthel-versions.ini", "[app]\nversion=9.0.0\n");
  auto answer = app::invoke_command({}, "check_update_remote", Json::object());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Manifest is missing [app] name.");
}

TEST(CheckUpdateRemoteLost, AnswersTheFixedSentence) {
  const commands::CommandRow* row = app::find_command("check_update_remote");
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->lost_worker_answer, nullptr);
  // The worker's message, "boom", must not show up in the answer, whose text is fixed.
  auto answer = row->lost_worker_answer("boom");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "The update check was interrupted. Try again.");
}

}  // namespace
}  // namespace corvanthel::update
