// The headless host waits for a started job and prints its final snapshot.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.hpp"
#include "core/state/activity_history.hpp"
#include "core/text.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel {
namespace {

// Runs the corvanthel-invoke program through a shell with a tool id no tool has, then checks what
// it leaves behind: the snapshot on standard output, the event lines on standard error and the
// history file in the temporary data folder.
TEST(InvokeWaitJobTest, UnknownToolEndsWithAFailedSnapshotAndOneHistoryLine) {
  testing::TempDir temp;
  const auto data = temp / "data";
  // The variable set before the program keeps the history inside the temporary folder. Standard
  // error goes to its own file, so the output holds the snapshot alone and parses as JSON.
  const std::string command =
      "CORVANTHEL_ACTIVITY_DIR='" + data.string() + "' '" +
      (testing::bin_dir() / "corvanthel-invoke").string() +
      R"(' --wait-job start_job '{"request":{"tool_id":"no such tool","inputs":["a.pdf"],)"
      R"("urls":[],"dry_run":false}}' 2>')" + (temp / "events.txt").string() + "'";
  const auto run = testing::run_shell(command);
  EXPECT_EQ(run.exit_code, 1);
  ASSERT_TRUE(Json::accept(run.output)) << run.output;

  const Json snapshot = Json::parse(run.output);
  EXPECT_EQ(snapshot["tool_id"], "no such tool");
  EXPECT_EQ(snapshot["state"], "failed");
  EXPECT_EQ(snapshot["message"], "Unknown tool 'no such tool'.");
  EXPECT_EQ(snapshot["progress"].dump(), "1.0");
  EXPECT_EQ(snapshot["result"]["summary"], "");

  std::vector<std::string> events;
  const std::string event_lines = testing::read_file(temp / "events.txt");
  for (std::string_view line : text::split_lines(event_lines)) {
    const Json parsed = Json::parse(line);
    // Lines that are JSON but carry no event are passed over.
    if (parsed.contains("event")) {
      events.push_back(parsed["event"]);
    }
  }
  EXPECT_EQ(events, (std::vector<std::string>{"job-progress", "job-complete"}));

  const std::string history = testing::read_file(data / "activity" / "activity-log-v1.tsv");
  ASSERT_EQ(std::count(history.begin(), history.end(), '\n'), 1);
  state::ActivityRecord record;
  // The reader is given no kinds at all: the line must still parse, with the unknown kind as its
  // tool.
  ASSERT_TRUE(state::parse_activity_line(text::split_lines(history).at(0), {}, record));
  EXPECT_EQ(record.tool, state::kUnknownActivityKind);
  EXPECT_EQ(record.status, state::ActivityStatus::Failed);
  EXPECT_EQ(record.error_summary, "Unknown tool 'no such tool'.");
  EXPECT_EQ(record.input_count, 1);
}

}  // namespace
}  // namespace corvanthel
