// The tool list: every id once, every row with its entry points.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/tools/tool_table.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

TEST(ToolTableTest, IdsAreUniqueAndRowsComplete) {
  std::set<std::string> ids;
  for (const jobs::ToolEntry& entry : tool_table()) {
    SCOPED_TRACE(std::string(entry.id));
    EXPECT_TRUE(ids.insert(std::string(entry.id)).second);
    EXPECT_NE(entry.run, nullptr);
    // A dry run of a link download is the job runner's own link check.
    if (entry.id != "media_download") {
      EXPECT_NE(entry.dry_run, nullptr);
    }
  }
  EXPECT_TRUE(ids.contains("duplicate_file_finder"));
  EXPECT_TRUE(ids.contains("media_download"));
}

// A job started through the headless host with a PATH that holds no helper: a media job fails
// naming ffmpeg and its package before it plans anything; a housekeeping job needs none.
TEST(ToolTableTest, AMissingHelperFailsTheJobWithWhatProvidesIt) {
  namespace fs = std::filesystem;
  testing::TempDir temp;
  fs::create_directories(temp.path() / "empty-bin");
  testing::write_file(temp.path() / "in" / "a.txt", "same");
  testing::write_file(temp.path() / "in" / "b.txt", "same");
  struct Case {
    Json request;
    std::string state;
    std::string message;
  };
  const std::vector<Case> cases = {
      {.request = {{"tool_id", "audio_convert"},
                   {"inputs", {(temp.path() / "in" / "a.txt").string()}},
                   {"urls", Json::array()},
                   {"dry_run", false}},
       .state = "failed",
       .message = "ffmpeg was not found. Install the Debian package ffmpeg, then choose Try again."},
      {.request = {{"tool_id", "duplicate_file_finder"},
                   {"inputs", {(temp.path() / "in").string()}},
                   {"urls", Json::array()},
                   {"dry_run", false},
                   {"options", {{"action", "scan"}}}},
       .state = "finished",
       .message = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    const std::string command =
        "PATH=" + testing::shell_quoted(temp.path() / "empty-bin") +
        " CORVANTHEL_ACTIVITY_DIR=" + testing::shell_quoted(temp.path() / "data") + " " +
        testing::shell_quoted(testing::bin_dir() / "corvanthel-invoke") + " --wait-job start_job " +
        testing::shell_quoted(Json{{"request", c.request}}.dump()) + " 2>/dev/null";
    const testing::ShellRun run = testing::run_shell(command);
    const Json snapshot = Json::parse(run.output, nullptr, false);
    ASSERT_TRUE(snapshot.is_object()) << run.output;
    EXPECT_EQ(snapshot["state"], c.state) << run.output;
    if (!c.message.empty()) {
      EXPECT_EQ(snapshot["result"]["message"], c.message) << run.output;
    }
  }
}

}  // namespace
}  // namespace corvanthel::tools
