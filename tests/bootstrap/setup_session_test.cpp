// The chunked set-up road through the command table: plan, begin, append, install, finalize.
#include "core/bootstrap/setup_session.hpp"

#include <gtest/gtest.h>

#include "core/app/command_table.hpp"
#include "core/bootstrap/download_client.hpp"
#include "core/bootstrap/version_probe.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::bootstrap {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// bun 1.4.0 is newer than the copy beside the test programs, so it is downloaded.
constexpr std::string_view kManifest =
    "[tool.bun]\npath_linux=tools/linux/bun\nzip_linux=false\nversion=1.4.0\n"
    "[tool.ffmpeg]\npath_linux=tools/linux/ffmpeg\nzip_linux=false\nversion=8.1.0\n"
    "[tool.gs]\npath_linux=false\nversion=10.08.0\n"
    "[tool.qpdf]\npath_linux=tools/linux/qpdf.zip\nzip_linux=true\nversion=12.3.2\n";

// Goes through the command table instead of calling the session functions directly, so argument
// decoding is tested too. Refusals come back as a Result, which lets the tests compare their
// texts.
Result<Json> invoke(std::string_view name, Json args) {
  return app::invoke_command({}, name, args);
}

// Writes the bytes as a JSON array of numbers, one per byte, which is the form a chunk takes in
// the append request. An empty view gives an empty array.
Json chunk_json(std::string_view bytes) {
  Json chunk = Json::array();
  for (const char c : bytes) {
    // Where plain char is signed, byte 0x80 would be pushed as -128. The cast makes it 128 and
    // keeps the values within 0 to 255, which matters for the zip upload.
    chunk.push_back(static_cast<unsigned char>(c));
  }
  return chunk;
}

// The set-up session belongs to the process, not to a test, so it is closed both before and after
// each test. The destructor body runs before the members are destroyed, so that last finalize
// still happens inside the sandbox.
class SetupSessionTest : public ::testing::Test {
 protected:
  SetupSessionTest()
      : skip_("CORVANTHEL_SKIP_TOOLS_DOWNLOAD", std::nullopt),
        force_("CORVANTHEL_FORCE_BUNDLED_TOOLS", std::nullopt) {
    (void)invoke("finalize_bootstrap", Json::object());
    // Probe results also outlive a test. A helper accepted earlier as a system copy would need no
    // download, and the plans expected here would lose steps.
    clear_probe_cache();
  }
  ~SetupSessionTest() override { (void)invoke("finalize_bootstrap", Json::object()); }

  fs::path tools() const { return runtime::downloaded_tools_dir(); }

  // Opens the session that upload and install depend on. It uses EXPECT because ASSERT needs a
  // function returning void; on failure the caller gets a null Json and carries on.
  Json prepare(std::string_view manifest) {
    Result<Json> plan =
        invoke("prepare_bootstrap_plan", Json{{"request", {{"remote_catalog_text", manifest}}}});
    EXPECT_TRUE(plan.ok()) << plan.error();
    return plan.ok() ? *plan : Json();
  }
  // Needs a session from prepare and an id out of its plan. A failed ASSERT leaves this helper but
  // not the calling test, which then goes on to its own checks.
  void upload(const std::string& download_id, std::string_view bytes) {
    // This command takes a bare downloadId at the top level, while append and install wrap
    // snake-case names in a request.
    Result<Json> begun = invoke("begin_bootstrap_download", Json{{"downloadId", download_id}});
    ASSERT_TRUE(begun.ok()) << begun.error();
    // The answer is the path of the part file, built from the download id and not from the
    // helper's name.
    EXPECT_EQ(*begun, (tools() / (download_id + ".part")).string());
    // Two chunks, the second in the array form of the request.
    const size_t half = bytes.size() / 2;
    // The split must lose nothing when the length is odd: the 25 bytes of the bun script give half
    // = 12, so 12 bytes go here and the remaining 13 in the second call.
    Result<Json> first = invoke("append_bootstrap_download",
                                Json{{"request", {{"download_id", download_id},
                                                  {"chunk", chunk_json(bytes.substr(0, half))}}}});
    ASSERT_TRUE(first.ok()) << first.error();
    Result<Json> second = invoke(
        "append_bootstrap_download",
        Json{{"request", Json::array({download_id, chunk_json(bytes.substr(half))})}});
    ASSERT_TRUE(second.ok()) << second.error();
  }
  // Returns the Result unchecked so that tests can expect a failure. Without a zip_rule argument
  // the field is still sent, as JSON null.
  Result<Json> install(const std::string& download_id, Json section,
                       Json zip_rule = nullptr) {
    return invoke("install_bootstrap_artifact",
                  Json{{"request", {{"download_id", download_id},
                                    {"kind", "tool"},
                                    {"section", section},
                                    {"zip_rule", zip_rule}}}});
  }
  // Builds a real archive holding one file at the given relative path. The staging folder is not
  // emptied, so a second call in the same test would pack the earlier file as well.
  std::string zip_of(const std::string& relative, const std::string& contents) {
    const fs::path staging = sandbox_.root() / "staging";
    fs::create_directories((staging / relative).parent_path());
    testing::write_file(staging / relative, contents);
    // Changing into staging first keeps the entry names relative, such as qpdf/bin/qpdf. The
    // archive is written one level up so that it cannot pack itself.
    const auto run = testing::run_shell("cd '" + staging.string() +
                                        "' && bsdtar --format zip -cf ../made.zip *");
    EXPECT_EQ(run.exit_code, 0);
    return testing::read_file(sandbox_.root() / "made.zip");
  }

  // Declared first, so the sandbox is set up before the two variables are unset and is torn down
  // after they are restored.
  testing::SandboxedApp sandbox_;
  ScopedEnv skip_;
  ScopedEnv force_;
};

TEST_F(SetupSessionTest, ChunkedRoadEndToEnd) {
  const Json plan = prepare(kManifest);
  const std::string base = downloads_base();
  // tool.gs has path_linux=false and gets no step. Ids count steps, not sections, so qpdf, fourth
  // in the manifest, becomes tool_2. The total is 10000 plus one for each of the three steps:
  // 10003.
  EXPECT_EQ(plan, Json::parse(R"j({"mode":"incremental","progress_total":10003,"steps":[
      {"download_id":"tool_0","label":"Download tool.bun","url":")j" + base +
                              R"j(/tools/linux/bun","kind":"tool","section":"tool.bun","zip_rule":"false"},
      {"download_id":"tool_1","label":"Download tool.ffmpeg","url":")j" + base +
                              R"j(/tools/linux/ffmpeg","kind":"tool","section":"tool.ffmpeg","zip_rule":"false"},
      {"download_id":"tool_2","label":"Download tool.qpdf","url":")j" + base +
                              R"j(/tools/linux/qpdf.zip","kind":"tool","section":"tool.qpdf","zip_rule":"true"}]})j"));

  upload("tool_0", "#!/bin/sh\necho bun 1.4.0\n");
  Result<Json> bun = install("tool_0", "tool.bun");
  ASSERT_TRUE(bun.ok()) << bun.error();
  EXPECT_EQ(*bun, Json(nullptr));
  upload("tool_1", "#!/bin/sh\necho ffmpeg version 8.1.0\n");
  // The positional form of the same request: id, kind, section. The zip rule is simply left off
  // the end.
  Result<Json> ffmpeg = invoke("install_bootstrap_artifact",
                               Json{{"request", Json::array({"tool_1", "tool", "tool.ffmpeg"})}});
  ASSERT_TRUE(ffmpeg.ok()) << ffmpeg.error();
  // The install request below carries a null zip rule, yet the archive must still end up unpacked,
  // as the check on qpdf/bin/qpdf shows.
  upload("tool_2", zip_of("qpdf/bin/qpdf", "#!/bin/sh\necho qpdf version 12.3.2\n"));
  Result<Json> qpdf = install("tool_2", "tool.qpdf");
  ASSERT_TRUE(qpdf.ok()) << qpdf.error();

  // A plain download lands under the helper's name, while the archive keeps its inner folders. The
  // intermediate zip must not remain beside them.
  EXPECT_EQ(testing::read_file(tools() / "bun"), "#!/bin/sh\necho bun 1.4.0\n");
  EXPECT_EQ(testing::read_file(tools() / "qpdf/bin/qpdf"), "#!/bin/sh\necho qpdf version 12.3.2\n");
  EXPECT_FALSE(fs::exists(tools() / "tool_qpdf.download.zip"));

  Result<Json> finalized = invoke("finalize_bootstrap", Json::object());
  ASSERT_TRUE(finalized.ok());
  EXPECT_EQ(*finalized, (Json{{"ok", true}, {"message", ""}}));
  // The recorded versions are those of the manifest for the three installed helpers. gs had no
  // step, so it gets no section.
  EXPECT_EQ(testing::read_file(tools() / "corvanthel-installed-versions.ini"),
            "[tool.bun]\nversion=1.4.0\n\n[tool.ffmpeg]\nversion=8.1.0\n\n"
            "[tool.qpdf]\nversion=12.3.2\n\n");
  // The session is closed; the ".part" files stay.
  EXPECT_TRUE(fs::exists(tools() / "tool_0.part"));
  // The id was valid a moment ago, so this refusal can come only from the closed session.
  Result<Json> after = invoke("begin_bootstrap_download", Json{{"downloadId", "tool_0"}});
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "Bootstrap session not prepared.");
}

// One install succeeds and one fails within a single session; the record on disk must then tell
// the truth about both helpers.
TEST_F(SetupSessionTest, FinalizeKeepsTheOldVersionOfAFailedInstall) {
  fs::create_directories(tools());
  testing::write_file(tools() / "bun", "old bun");
  testing::write_file(tools() / "ffmpeg", "old ffmpeg");
  // Both records are older than the manifest, 1.0.0 against 1.4.0 and 7.0 against 8.1.0, so both
  // helpers need a step although their files exist.
  testing::write_file(tools() / "corvanthel-installed-versions.ini",
                      "[tool.bun]\nversion=1.0.0\n\n[tool.ffmpeg]\nversion=7.0\n\n");
  const std::string manifest =
      "[tool.bun]\npath_linux=tools/linux/bun\nversion=1.4.0\n"
      "[tool.ffmpeg]\npath_linux=tools/linux/ffmpeg\nversion=8.1.0\n";
  // An ASSERT, because the ids tool_0 and tool_1 below match bun and ffmpeg only if both steps
  // were planned.
  ASSERT_EQ(prepare(manifest)["steps"].size(), 2u);

  upload("tool_0", "new bun");
  ASSERT_TRUE(install("tool_0", "tool.bun").ok());
  // Begin without any append leaves a part file of zero bytes, which install must refuse.
  ASSERT_TRUE(invoke("begin_bootstrap_download", Json{{"downloadId", "tool_1"}}).ok());
  Result<Json> empty = install("tool_1", "tool.ffmpeg");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(),
            "Corvanthel could not download the helper tools it needs. The downloaded file for "
            "ffmpeg was empty.");

  // Finalize reports success even though one install failed; the failure was already told by the
  // install call.
  EXPECT_EQ(*invoke("finalize_bootstrap", Json::object()), (Json{{"ok", true}, {"message", ""}}));
  // bun moves to 1.4.0 while ffmpeg stays at 7.0. Recording 8.1.0 for it would make the next plan
  // take the old program for a current one.
  EXPECT_EQ(testing::read_file(tools() / "corvanthel-installed-versions.ini"),
            "[tool.bun]\nversion=1.4.0\n\n[tool.ffmpeg]\nversion=7.0\n\n");
  EXPECT_EQ(testing::read_file(tools() / "ffmpeg"), "old ffmpeg");
}

// All cases share one open session with tool_0 begun, so a refusal comes from the bad field and
// not from a missing session or download.
TEST_F(SetupSessionTest, RefusalsAndErrors) {
  ASSERT_EQ(prepare(kManifest)["mode"], "incremental");
  ASSERT_TRUE(invoke("begin_bootstrap_download", Json{{"downloadId", "tool_0"}}).ok());
  const fs::path outside = sandbox_.root() / "outside";
  struct Case {
    std::string name;
    std::string command;
    Json args;
    std::string expected_error;
  };
  // tool_0.part is still empty here, so the install cases also fix the order of checks: kind,
  // section and unpack folder are judged before the empty file. yt-dlp is in the built-in catalog
  // but not in this manifest, which shows that the session's own catalog decides. After "tool." is
  // taken off, the traversal section leaves ../../outside/bun.
  const std::vector<Case> cases = {
      {.name = "unknown id on append",
       .command = "append_bootstrap_download",
       .args = {{"request", {{"download_id", "tool_9"}, {"chunk", Json::array({1})}}}},
       .expected_error = "Unknown download id 'tool_9'."},
      {.name = "kind in capitals",
       .command = "install_bootstrap_artifact",
       .args = {{"request", {{"download_id", "tool_0"}, {"kind", "Tool"}, {"section", "tool.bun"}}}},
       .expected_error = "Unknown artifact kind 'Tool'."},
      {.name = "no section",
       .command = "install_bootstrap_artifact",
       .args = {{"request", {{"download_id", "tool_0"}, {"kind", "tool"}}}},
       .expected_error = "Missing tool section."},
      {.name = "section outside the catalog",
       .command = "install_bootstrap_artifact",
       .args = {{"request", {{"download_id", "tool_0"}, {"kind", "tool"}, {"section", "tool.yt-dlp"}}}},
       .expected_error = "Unknown tool section 'tool.yt-dlp'."},
      {.name = "traversal through the section",
       .command = "install_bootstrap_artifact",
       .args = {{"request", {{"download_id", "tool_0"}, {"kind", "tool"},
                             {"section", "tool.../../outside/bun"}}}},
       .expected_error = "Unknown tool section 'tool.../../outside/bun'."},
      {.name = "traversal through the zip rule",
       .command = "install_bootstrap_artifact",
       .args = {{"request", {{"download_id", "tool_0"}, {"kind", "tool"}, {"section", "tool.bun"},
                             {"zip_rule", "../../../outside"}}}},
       .expected_error = "The unpack folder ../../../outside for bun is not inside the "
                         "downloaded-tools folder."},
      {.name = "absolute zip rule",
       .command = "install_bootstrap_artifact",
       .args = {{"request", {{"download_id", "tool_0"}, {"kind", "tool"}, {"section", "tool.bun"},
                             {"zip_rule", outside.string()}}}},
       .expected_error = "The unpack folder " + outside.string() +
                         " for bun is not inside the downloaded-tools folder."},
      {.name = "traversal through the download id",
       .command = "begin_bootstrap_download",
       .args = {{"downloadId", "../../outside/x"}},
       .expected_error = "The download id '../../outside/x' is not valid."},
      {.name = "overlong download id",
       .command = "begin_bootstrap_download",
       .args = {{"downloadId", std::string(65, 'a')}},
       .expected_error = "The download id '" + std::string(65, 'a') + "' is not valid."},
  };
  // SCOPED_TRACE adds the case name to a failure. The first answer that wrongly succeeds ends the
  // test, since it has no error to compare.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Json> answer = invoke(c.command, c.args);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.expected_error);
  }
  // A correct error text is not enough: a refused request must also leave nothing behind outside
  // the tools folder.
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(sandbox_.root() / "x.part"));

  // A byte above 255 is the bridge's argument error.
  Result<Json> bad_chunk = invoke("append_bootstrap_download",
                                  Json{{"request", {{"download_id", "tool_0"},
                                                    {"chunk", Json::array({1, 256})}}}});
  ASSERT_FALSE(bad_chunk.ok());
  // 256 is the first value that does not fit a byte. Just the field's path is looked for, so the
  // rest of the message may change.
  EXPECT_NE(bad_chunk.error().find("request.chunk"), std::string::npos) << bad_chunk.error();

  // Beginning again empties the file; appending after it vanished is the system's error.
  ASSERT_TRUE(invoke("append_bootstrap_download",
                     Json{{"request", {{"download_id", "tool_0"}, {"chunk", Json::array({1, 2})}}}})
                  .ok());
  // The file holds two bytes at this point, so size 0 proves that a second begin truncates instead
  // of appending.
  ASSERT_TRUE(invoke("begin_bootstrap_download", Json{{"downloadId", "tool_0"}}).ok());
  EXPECT_EQ(fs::file_size(tools() / "tool_0.part"), 0u);
  // Append must open an existing file and never create one; otherwise a vanished download would
  // continue with its first part lost. Error 2 is ENOENT on Linux.
  fs::remove(tools() / "tool_0.part");
  Result<Json> vanished = invoke("append_bootstrap_download",
                                 Json{{"request", {{"download_id", "tool_0"},
                                                   {"chunk", Json::array({1})}}}});
  ASSERT_FALSE(vanished.ok());
  EXPECT_EQ(vanished.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(tools() / "tool_0.part"));
}

TEST_F(SetupSessionTest, NoSessionAndSkip) {
  Result<Json> begun = invoke("begin_bootstrap_download", Json{{"downloadId", "tool_0"}});
  ASSERT_FALSE(begun.ok());
  EXPECT_EQ(begun.error(), "Bootstrap session not prepared.");
  // Finalize without a session succeeds and creates no folder. The fixture relies on this when it
  // calls finalize in its constructor and destructor.
  EXPECT_EQ(*invoke("finalize_bootstrap", Json::object()), (Json{{"ok", true}, {"message", ""}}));
  EXPECT_FALSE(fs::exists(tools()));

  // A manifest naming a helper outside the folder opens no session.
  Result<Json> unsafe = invoke(
      "prepare_bootstrap_plan",
      Json{{"request", {{"remote_catalog_text", "[tool.../../evil]\npath_linux=x\nversion=1\n"}}}});
  ASSERT_FALSE(unsafe.ok());
  EXPECT_EQ(unsafe.error(),
            "The helper section 'tool.../../evil' cannot be installed in the downloaded-tools "
            "folder.");
  // The rejected plan must not leave a half-open session behind.
  EXPECT_FALSE(invoke("begin_bootstrap_download", Json{{"downloadId", "tool_0"}}).ok());
  // Clears whatever the earlier calls may have created, so the later check on the folder speaks
  // for the skipped plan alone.
  fs::remove_all(tools());

  // Overrides the fixture's unset value for the rest of this test and, as a local, is destroyed
  // before the fixture's own skip_.
  ScopedEnv skip("CORVANTHEL_SKIP_TOOLS_DOWNLOAD", "1");
  // A skipped plan has a total of 1, not 10000 plus zero steps, and it opens no session, so the
  // begin below is refused.
  EXPECT_EQ(prepare(kManifest), Json::parse(R"j({"mode":"none","progress_total":1,"steps":[]})j"));
  EXPECT_FALSE(fs::exists(tools()));
  EXPECT_FALSE(invoke("begin_bootstrap_download", Json{{"downloadId", "tool_0"}}).ok());
}

// Text made only of whitespace counts as no remote catalog, so the steps here come from the
// built-in one. The result depends on the helper versions found on the test machine.
TEST_F(SetupSessionTest, BlankRemoteTextLeavesTheBuiltInCatalog) {
  const Json plan = prepare(" \n\t ");
  std::vector<std::string> sections;
  for (const Json& step : plan["steps"]) {
    sections.push_back(step["section"].get<std::string>());
  }
  // Debian's ffmpeg and ffprobe are not the catalog's major version, so they are downloaded;
  // bun and pdfcpu lie beside the program at the catalog's versions, so they are not.
  EXPECT_EQ(sections, (std::vector<std::string>{"tool.ffmpeg", "tool.ffprobe", "tool.yt-dlp"}));
  // The same sum as in the full plan: three sections give 10003.
  EXPECT_EQ(plan["progress_total"].get<int>(), 10000 + static_cast<int>(sections.size()));
}

}  // namespace
}  // namespace corvanthel::bootstrap
