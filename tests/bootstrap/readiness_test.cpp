// ensure_helpers_ready against the loopback server, and verify_helpers_ready on this machine.
#include "core/bootstrap/readiness.hpp"

#include <gtest/gtest.h>

#include "core/app/app_info.hpp"
#include "core/app/command_table.hpp"
#include "core/bootstrap/version_probe.hpp"
#include "core/platform/process.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "kit/https_server.hpp"
#include "kit/profile_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::bootstrap {
namespace {

namespace fs = std::filesystem;
using testing::HttpsTestServer;
using testing::RecordingAppHandle;
using testing::ScopedEnv;

// bun 1.4.0 is newer than the copy beside the test programs, so it is downloaded.
constexpr std::string_view kTwoHelpers =
    "[tool.bun]\npath_linux=tools/linux/bun\nzip_linux=false\nversion=1.4.0\n"
    "[tool.ffmpeg]\npath_linux=tools/linux/ffmpeg\nzip_linux=false\nversion=8.1.0\n"
    "system_eligible=false\n";

// Fixture for set-up runs against a site that answers. The sandbox gives the app its own folders,
// site_ points the download address at server_, and the two environment variables are held without
// a value so that the caller's shell cannot change the outcome. Tests store a manifest, call
// ensure(), then compare the answer, the events, the request log and the tools folder.
class EnsureHelpersReadyTest : public ::testing::Test {
 protected:
  EnsureHelpersReadyTest()
      : site_(server_), skip_("CORVANTHEL_SKIP_TOOLS_DOWNLOAD", std::nullopt),
        force_("CORVANTHEL_FORCE_BUNDLED_TOOLS", std::nullopt) {}

  Json ensure() { return ensure(handle_); }
  // Goes through the command table as the app does. A set-up that fails is still a successful
  // command whose record has ok false, so an error in the Result itself counts as a test failure.
  static Json ensure(RecordingAppHandle& handle) {
    Result<Json> answer = app::invoke_command({.app = &handle, .state = nullptr},
                                              "ensure_helpers_ready", Json::object());
    EXPECT_TRUE(answer.ok()) << answer.error();
    // The null Json makes the caller's comparison fail without reading a value that is not there.
    return answer.ok() ? *answer : Json();
  }
  static std::vector<Json> progress_events(const RecordingAppHandle& handle) {
    std::vector<Json> payloads;
    for (const auto& event : handle.events()) {
      // Leaves out the bootstrap-step event, so tests can count progress alone.
      if (event.name == "bootstrap-progress") {
        payloads.push_back(event.payload);
      }
    }
    return payloads;
  }
  fs::path tools() const { return runtime::downloaded_tools_dir(); }

  // The order matters: site_ is built from server_ and so comes after it. Destruction runs in
  // reverse, so the site is put back before the server stops.
  testing::SandboxedApp sandbox_;
  HttpsTestServer server_;
  testing::ScopedDownloadSite site_;
  ScopedEnv skip_;
  ScopedEnv force_;
  RecordingAppHandle handle_;
};

TEST_F(EnsureHelpersReadyTest, InstallsWhatTheManifestListsWithEventsInOrder) {
  server_.put_file("corvanthel-versions.ini", kTwoHelpers);
  server_.put_file("tools/linux/bun", "#!/bin/sh\necho 1.4.0\n");
  server_.put_file("tools/linux/ffmpeg", "#!/bin/sh\necho ffmpeg version 8.1.0\n");

  // A set-up with work to do fetches the manifest, compares it with what is installed, downloads
  // the helpers one after another and writes the record.
  EXPECT_EQ(ensure(), (Json{{"ok", true}, {"message", ""}}));
  const auto events = handle_.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "bootstrap-step");
  // Comparing the dumped text also fixes the order of the keys in each payload.
  EXPECT_EQ(events[0].payload.dump(), R"j({"step_id":"catalog","state":"running"})j");
  // A progress event comes before its download, so completed counts the helpers already finished:
  // 0 while bun loads, 1 while ffmpeg loads, and 2 in the closing event.
  EXPECT_EQ(events[1].payload.dump(), R"j({"completed":0,"total":2,"message":"Downloading bun (1 of 2)"})j");
  EXPECT_EQ(events[2].payload.dump(), R"j({"completed":1,"total":2,"message":"Downloading ffmpeg (2 of 2)"})j");
  EXPECT_EQ(events[3].payload.dump(), R"j({"completed":2,"total":2,"message":"Helpers ready"})j");

  EXPECT_EQ(testing::read_file(tools() / "ffmpeg"), "#!/bin/sh\necho ffmpeg version 8.1.0\n");
  EXPECT_EQ(testing::read_file(tools() / "corvanthel-installed-versions.ini"),
            "[tool.bun]\nversion=1.4.0\n\n[tool.ffmpeg]\nversion=8.1.0\n\n");
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(request.user_agent, std::string("Corvanthel/") + app::kAppVersion) << request.path;
  }
  // One request for the manifest and one for each of the two helpers; nothing is fetched twice.
  EXPECT_EQ(server_.requests().size(), 3u);

  // A second run finds everything current: one progress event, the record rewritten.
  fs::remove(tools() / "corvanthel-installed-versions.ini");
  // The planted 9.0 differs from the manifest's 8.1.0, so the last check can tell a rewritten
  // record from one left alone. It must not lead to a download either.
  testing::write_file(tools() / "corvanthel-installed-versions.ini",
                      "[tool.bun]\nversion=1.4.0\n[tool.ffmpeg]\nversion=9.0\n");
  RecordingAppHandle second;
  EXPECT_EQ(ensure(second), (Json{{"ok", true}, {"message", ""}}));
  const auto progress = progress_events(second);
  ASSERT_EQ(progress.size(), 1u);
  // With nothing to download the totals are 1 of 1 rather than 0 of 0.
  EXPECT_EQ(progress[0].dump(), R"j({"completed":1,"total":1,"message":"Helpers ready"})j");
  EXPECT_EQ(testing::read_file(tools() / "corvanthel-installed-versions.ini"),
            "[tool.bun]\nversion=1.4.0\n\n[tool.ffmpeg]\nversion=8.1.0\n\n");
}

// The cases share one server and one sandbox; each replaces the manifest and must leave no record
// behind. In the first, bun and ffmpeg are both missing from the site, but the sentence names bun
// alone, because the run ends at the first failure.
TEST_F(EnsureHelpersReadyTest, FailuresStopTheRunWithOneSentence) {
  struct Case {
    std::string name;
    std::string manifest;
    std::string expected_message;  // {base} stands for the downloads base
  };
  // The two unsafe manifests list an existing kind of helper path but a bad destination. Version
  // 99 is newer than the bun beside the program, so the install is really attempted and the unpack
  // folder gets checked.
  const std::vector<Case> cases = {
      {.name = "missing helper file",
       .manifest = std::string(kTwoHelpers),
       .expected_message = "Corvanthel could not download the helper tools it needs. The download "
                           "server returned HTTP 404 Not Found for {base}/tools/linux/bun."},
      // bun and pdfcpu lie beside the program; Debian's ffmpeg is older than the catalog's.
      {.name = "blank manifest falls back to the built-in catalog",
       .manifest = " \r\n\t\n",
       .expected_message = "Corvanthel could not download the helper tools it needs. The download "
                           "server returned HTTP 404 Not Found for {base}/tools/linux/ffmpeg."},
      {.name = "unsafe section",
       .manifest = "[tool.../../evil]\npath_linux=tools/linux/bun\nversion=1\n",
       .expected_message = "Corvanthel could not download the helper tools it needs. The helper "
                           "section 'tool.../../evil' cannot be installed in the downloaded-tools "
                           "folder."},
      {.name = "unsafe zip folder",
       .manifest = "[tool.bun]\npath_linux=tools/linux/bun\nzip_linux=../..\nversion=99\n",
       .expected_message = "Corvanthel could not download the helper tools it needs. The unpack "
                           "folder ../.. for bun is not inside the downloaded-tools folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.put_file("corvanthel-versions.ini", c.manifest);
    std::string expected = c.expected_message;
    const size_t at = expected.find("{base}");
    // The unsafe cases have no {base}, so the replacement is made just where the placeholder was
    // found. The 6 is its length.
    if (at != std::string::npos) {
      expected.replace(at, 6, server_.url("/files"));
    }
    EXPECT_EQ(ensure(), (Json{{"ok", false}, {"message", expected}}));
    // The record is written after a complete run, so a failed one must not leave a file that
    // claims versions.
    EXPECT_FALSE(fs::exists(tools() / "corvanthel-installed-versions.ini"));
    EXPECT_FALSE(fs::exists(sandbox_.root() / "evil"));
  }
}

// The copies the build places beside the program (bun and pdfcpu lie beside the test programs,
// at the built-in catalog's versions) count as installed when the site lists a version they
// reach, on both set-up roads: nothing is asked of the site for them.
TEST_F(EnsureHelpersReadyTest, CopiesBesideTheProgramAtTheListedVersionAreNotDownloaded) {
  // The versions are read from the catalog, not written out here, so the test keeps its meaning
  // when the catalog moves on. value() throws if a section has no version.
  const runtime::Catalog built_in = runtime::bundled_catalog();
  const std::string bun = catalog_version(built_in, "tool.bun").value();
  const std::string pdfcpu = catalog_version(built_in, "tool.pdfcpu").value();
  // Builds a manifest for two helpers in which just the versions vary.
  const auto manifest = [](const std::string& bun_version, const std::string& pdfcpu_version) {
    return "[tool.bun]\npath_linux=tools/linux/bun\nzip_linux=false\nversion=" + bun_version +
           "\n[tool.pdfcpu]\npath_linux=tools/linux/pdfcpu\nzip_linux=false\nversion=" +
           pdfcpu_version + "\nsystem_eligible=false\n";
  };
  struct Case {
    std::string name;
    std::string manifest;
    std::vector<std::string> planned;  // the sections the site is asked for
  };
  // A listed version that is equal or older plans nothing. A newer one plans that helper alone,
  // even though the other is listed beside it.
  const std::vector<Case> cases = {
      {"the built-in versions", manifest(bun, pdfcpu), {}},
      {"older versions listed", manifest("1.0.0", "0.10.0"), {}},
      {"a newer bun listed", manifest("99.0.0", pdfcpu), {"tool.bun"}},
      {"a newer pdfcpu listed", manifest(bun, "0.99.0"), {"tool.pdfcpu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what an earlier case left, so the copies beside the program are what decides.
    fs::remove_all(tools());
    // The request log grows across the cases. Remembering its length lets each case look at its
    // own part: the first case adds one request, so the second starts at index 1.
    const size_t earlier_requests = server_.requests().size();
    server_.put_file("corvanthel-versions.ini", c.manifest);
    const Json answer = ensure();
    std::vector<std::string> asked;
    for (size_t i = earlier_requests; i < server_.requests().size(); ++i) {
      asked.push_back(server_.requests()[i].path);
    }
    std::vector<std::string> wanted_asked = {"/files/corvanthel-versions.ini"};
    for (const std::string& section : c.planned) {
      // Dropping five characters removes the tool prefix with its dot, so tool.bun becomes bun.
      wanted_asked.push_back("/files/tools/linux/" + section.substr(5));
    }
    EXPECT_EQ(asked, wanted_asked);
    // No program is stored on the server, so a planned download ends in a 404. That error is the
    // expected sign that the site was asked.
    if (c.planned.empty()) {
      EXPECT_EQ(answer, (Json{{"ok", true}, {"message", ""}}));
    } else {
      EXPECT_EQ(answer["message"], "Corvanthel could not download the helper tools it needs. The "
                                   "download server returned HTTP 404 Not Found for " +
                                       server_.url("/files") + "/tools/linux/" +
                                       c.planned[0].substr(5) + ".");
    }

    // The second set-up road gets the manifest text in the request and returns the plan without
    // running it. It has to choose the same sections as the run above. Any request it might make
    // comes before the next case notes the log's length.
    Result<Json> plan = app::invoke_command(
        {}, "prepare_bootstrap_plan", Json{{"request", {{"remote_catalog_text", c.manifest}}}});
    ASSERT_TRUE(plan.ok()) << plan.error();
    std::vector<std::string> planned;
    for (const Json& step : (*plan)["steps"]) {
      planned.push_back(step["section"].get<std::string>());
    }
    EXPECT_EQ(planned, c.planned);
    // The mode sums up the steps: none for an empty plan, incremental when single helpers are to
    // be fetched.
    EXPECT_EQ((*plan)["mode"], c.planned.empty() ? "none" : "incremental");
  }
}

// Only a site that no server answers counts as unreachable: a reachable one without the manifest
// still downloads by the built-in catalog.
TEST_F(EnsureHelpersReadyTest, AReachableSiteWithoutTheManifestStillDownloads) {
  // No file is stored on the server, so the manifest itself gives a 404. That one is tolerated;
  // the 404 for the helper is what ends the run and appears in the message.
  EXPECT_EQ(ensure(), (Json{{"ok", false},
                            {"message", "Corvanthel could not download the helper tools it needs. "
                                        "The download server returned HTTP 404 Not Found for " +
                                            server_.url("/files") + "/tools/linux/ffmpeg."}}));
  // Just two requests, the manifest and ffmpeg, so bun and pdfcpu were not asked for.
  ASSERT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(server_.requests()[0].path, "/files/corvanthel-versions.ini");
}

TEST_F(EnsureHelpersReadyTest, ToolsFolderThatCannotBeMadeFailsBothRoads) {
  // Everything above the parent is created and then a plain file takes the parent's place. A
  // folder cannot be made below a file, whatever rights the test runs with, which removing write
  // permission would not guarantee.
  fs::create_directories(tools().parent_path().parent_path());
  testing::write_file(tools().parent_path(), "a file where the folder belongs");
  EXPECT_EQ(ensure(),
            (Json{{"ok", false}, {"message", "Could not create the folder for downloaded tools."}}));
  Result<Json> plan =
      app::invoke_command({}, "prepare_bootstrap_plan", Json{{"request", Json::object()}});
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error(), "Could not create the folder for downloaded tools.");
  // The folder is checked before the site is asked, so neither road sent a request.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(EnsureHelpersReadyTest, OnlyExactlyOneSkips) {
  // A manifest without tool sections leaves nothing to install, so a run that is not skipped also
  // succeeds. The answer is the same either way, and the events and the folder have to tell the
  // two apart.
  server_.put_file("corvanthel-versions.ini", "[app]\nversion=1.2.0\n");
  struct Case {
    std::string value;
    bool is_skipped;
  };
  for (const Case& c : std::vector<Case>{{"1", true}, {"true", false}, {"yes", false}}) {
    SCOPED_TRACE(c.value);
    // Overrides the fixture's own hold on the variable for one turn of the loop and gives it back
    // at the end of that turn.
    ScopedEnv skip("CORVANTHEL_SKIP_TOOLS_DOWNLOAD", c.value);
    // A new handle for each case, because a handle keeps the events it has received.
    RecordingAppHandle handle;
    fs::remove_all(tools());
    EXPECT_EQ(ensure(handle), (Json{{"ok", true}, {"message", ""}}));
    EXPECT_EQ(handle.events().empty(), c.is_skipped);
    // A skipped set-up does not even create the tools folder; a run that goes ahead does so
    // although there is nothing to put in it.
    EXPECT_EQ(fs::exists(tools()), !c.is_skipped);
  }
}

// While one set-up holds the guard, another is refused with a message, not queued. The holder here
// is the test's own thread, so a call that blocked for the guard would hang the test.
TEST_F(EnsureHelpersReadyTest, ASecondSetUpWaitsForTheFirst) {
  server_.put_file("corvanthel-versions.ini", "[app]\nversion=1.2.0\n");
  {
    // The inner block limits the guard's life: it is released at the closing brace, and the same
    // call succeeds afterwards.
    auto held = SetupWriterGuard::try_acquire();
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(SetupWriterGuard::try_acquire().has_value());
    EXPECT_EQ(ensure(), (Json{{"ok", false}, {"message", "Helper set-up is already running."}}));
    // The plan command takes the same guard, so planning cannot overlap a running set-up.
    Result<Json> plan = app::invoke_command({}, "prepare_bootstrap_plan",
                                            Json{{"request", Json::object()}});
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), "Helper set-up is already running.");
  }
  EXPECT_EQ(ensure(), (Json{{"ok", true}, {"message", ""}}));
}

// A site that no server answers, as the build's own download host is from here: nothing takes
// the connection on the loopback discard port.
class UnreachableSiteTest : public ::testing::Test {
 protected:
  // The site is a setting for the whole process, so the destructor has to put it back or later
  // tests in the same process would use the dead address. The environment variables are held
  // without a value for the same reason as in the fixture above.
  UnreachableSiteTest()
      : skip_("CORVANTHEL_SKIP_TOOLS_DOWNLOAD", std::nullopt),
        force_("CORVANTHEL_FORCE_BUNDLED_TOOLS", std::nullopt) {
    replace_download_site_for_tests(
        DownloadSite{.downloads_base = "https://127.0.0.1:9/corvanthel/downloads", .ca_file = {}});
  }
  ~UnreachableSiteTest() override { replace_download_site_for_tests(std::nullopt); }

  // PATH becomes a folder of links to this machine's Debian helpers, all but `left_out`.
  void hide_from_path(std::string_view left_out) {
    // Restores the real PATH before the search below. Otherwise a second call would look in the
    // link folder of the first, where one helper is missing and whose links are about to be
    // deleted.
    path_.reset();
    const fs::path bin = sandbox_.root() / "bin";
    fs::remove_all(bin);
    fs::create_directories(bin);
    for (const std::string name : {"ffmpeg", "ffprobe", "gs", "qpdf", "yt-dlp"}) {
      const auto found = platform::find_executable_on_path(name);
      // Checked for the left-out helper too, so a case cannot pass merely because the machine
      // lacks it. ASSERT returns from this function, not from the test that called it.
      ASSERT_TRUE(found.has_value()) << name << " is not installed (scripts/setup installs it)";
      if (name != left_out) {
        fs::create_symlink(*found, bin / name);
      }
    }
    // Set after the searches are done, since from here on PATH holds nothing but the link folder.
    path_.emplace("PATH", bin.string());
  }

  testing::SandboxedApp sandbox_;
  ScopedEnv skip_;
  ScopedEnv force_;
  // Optional, so that one test can give PATH back and replace it again. It stands after sandbox_,
  // so PATH is restored before the sandbox with the links is taken down.
  std::optional<ScopedEnv> path_;
  RecordingAppHandle handle_;
};

// When no server answers, the set-up turns to the helpers already on the machine and succeeds if
// they are there. It depends on the Debian packages being installed.
TEST_F(UnreachableSiteTest, TheHelpersOnThisMachineMakeTheSetUpReady) {
  const Result<Json> answer = app::invoke_command({.app = &handle_, .state = nullptr},
                                                  "ensure_helpers_ready", Json::object());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, (Json{{"ok", true}, {"message", ""}}));
  const auto events = handle_.events();
  // The catalog step and the closing progress event; there is no download event between them.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload.dump(), R"j({"completed":1,"total":1,"message":"Helpers ready"})j");
  // Nothing was downloaded, so nothing is recorded as installed.
  EXPECT_FALSE(fs::exists(runtime::downloaded_tools_dir() / "corvanthel-installed-versions.ini"));

  // The separate check has to agree with the set-up's answer, or the app would call itself ready
  // and then report a missing helper.
  const Result<Json> verified = app::invoke_command({}, "verify_helpers_ready", Json::object());
  ASSERT_TRUE(verified.ok()) << verified.error();
  EXPECT_TRUE((*verified)["ok"].get<bool>()) << verified->dump();
}

// Takes one helper away at a time, so the message can name just that one. The package is not
// always called like the program: ffprobe comes with ffmpeg, and gs with ghostscript.
TEST_F(UnreachableSiteTest, AMissingHelperIsNamedWithWhatProvidesIt) {
  struct Case {
    std::string left_out;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"ffmpeg", "ffmpeg was not found. Install the Debian package ffmpeg, then choose Try again."},
      {"ffprobe", "ffprobe was not found. Install the Debian package ffmpeg, then choose Try again."},
      {"gs", "gs was not found. Install the Debian package ghostscript, then choose Try again."},
      {"yt-dlp", "yt-dlp was not found. Install the Debian package yt-dlp, then choose Try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left_out);
    // Rebuilds the link folder for each case, which brings back the helper hidden in the case
    // before.
    hide_from_path(c.left_out);
    const Result<Json> answer = app::invoke_command({.app = &handle_, .state = nullptr},
                                                    "ensure_helpers_ready", Json::object());
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, (Json{{"ok", false}, {"message", c.expected}}));
  }
}

// The text depends on the helper's name and the profile passed in, so no sandbox or server is
// needed and another platform's wording can be tested on Linux.
TEST(HelperMissingText, NamesWhatProvidesTheHelperOnEachProfile) {
  EXPECT_EQ(runtime::helper_missing_text("pdfcpu", platform::linux_profile()),
            "pdfcpu was not found. Build Corvanthel again with make build, which places it next "
            "to the program, then choose Try again.");
  EXPECT_EQ(runtime::helper_missing_text("qpdf", platform::linux_profile()),
            "qpdf was not found. Install the Debian package qpdf, then choose Try again.");
  // A profile that names no provider keeps the set-up's sentence.
  EXPECT_EQ(runtime::helper_missing_text("qpdf", testing::windows_shaped_profile()),
            "Helper 'qpdf' is not ready. Run setup from Settings first.");
}

// Checks the shape of the answer on whatever machine runs it. The list is fixed and in
// alphabetical order, and a helper that was not found keeps its row.
TEST(VerifyHelpersReady, ListsAllSevenHelpersInOrder) {
  testing::SandboxedApp sandbox;
  Result<Json> answer = app::invoke_command({}, "verify_helpers_ready", Json::object());
  ASSERT_TRUE(answer.ok()) << answer.error();
  std::vector<std::string> names;
  for (const Json& entry : (*answer)["tools"]) {
    names.push_back(entry["name"].get<std::string>());
    // The path is a string in each row, resolved or not, so a reader needs no null check.
    EXPECT_TRUE(entry["path"].is_string());
    // Just these four are required to resolve. For bun, pdfcpu and yt-dlp the test accepts either
    // result.
    const bool is_debian_helper = entry["name"] == "ffmpeg" || entry["name"] == "ffprobe" ||
                                  entry["name"] == "gs" || entry["name"] == "qpdf";
    if (is_debian_helper) {
      EXPECT_TRUE(entry["resolved"].get<bool>()) << entry.dump();
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"bun", "ffmpeg", "ffprobe", "gs", "pdfcpu", "qpdf",
                                             "yt-dlp"}));
  // The expected overall flag is worked out from the rows: ok is true just when each row is
  // resolved. This holds on a machine with a missing helper as well.
  bool all_resolved = true;
  for (const Json& entry : (*answer)["tools"]) {
    all_resolved = all_resolved && entry["resolved"].get<bool>();
  }
  EXPECT_EQ((*answer)["ok"].get<bool>(), all_resolved);
}

// If the worker thread is lost, the caller still gets a record with the command's usual fields, so
// it can be read like an ordinary answer.
TEST(ReadinessRows, PoolRowsAnswerFixedRecordsWhenTheirWorkerIsLost) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {.name = "ensure_helpers_ready",
       .expected = R"j({"ok":false,"message":"Corvanthel could not download the helper tools it )j"
                   R"j(needs. Check your internet connection and try again."})j"},
      {.name = "verify_helpers_ready", .expected = R"j({"ok":false,"tools":[]})j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const commands::CommandRow* row = app::find_command(c.name);
    ASSERT_NE(row, nullptr);
    // Both commands run on the pool, where a worker can be lost, and so each row needs a function
    // that supplies the answer.
    EXPECT_EQ(row->thread, commands::CommandThread::pool);
    ASSERT_NE(row->lost_worker_answer, nullptr);
    // The reason passed in does not appear in the answer: the records are fixed, and the details
    // of the loss are not shown to the user.
    Result<Json> answer = row->lost_worker_answer("worker panicked");
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->dump(), c.expected);
  }
}

}  // namespace
}  // namespace corvanthel::bootstrap
