// The walk over a per-file run's files: where a stop, a file's own stop and a file that ends
// the run leave it, and which files had their turn.
#include "core/tools/common/tool_batch.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvanthel::tools {
namespace {

// What a scripted file does on its turn. goes_on and cancels_after both hand back next_file and
// differ only in that cancels_after sets the context's cancel first; stops and ends_run end the
// walk through the step they return.
enum class FileAct { goes_on, cancels_after, stops, ends_run };

TEST(FileBatchWalk, EndsWhereAStopOrAFileSaysSo) {
  struct Case {
    const char* name;
    std::vector<FileAct> acts;
    std::vector<std::size_t> expected_run;  // the files whose work ran
    // The message of the result the walk returns; nullopt means the walk got to its end and
    // returned no result.
    std::optional<std::string> expected_end;
  };
  using enum FileAct;
  const std::vector<Case> cases = {
      {.name = "every file has its turn",
       .acts = {goes_on, goes_on, goes_on},
       .expected_run = {0, 1, 2},
       .expected_end = std::nullopt},
      {.name = "no file at all", .acts = {}, .expected_run = {}, .expected_end = std::nullopt},
      {.name = "a stop asked during a file is met before the next one",
       .acts = {goes_on, cancels_after, goes_on},
       .expected_run = {0, 1},
       .expected_end = "stopped at 2"},
      {.name = "a stop asked during the last file leaves the walk finished",
       .acts = {goes_on, cancels_after},
       .expected_run = {0, 1},
       .expected_end = std::nullopt},
      {.name = "a file's own stop is the stop at that file",
       .acts = {goes_on, stops, goes_on},
       .expected_run = {0, 1},
       .expected_end = "stopped at 1"},
      {.name = "a file that ends the run ends it with its own result",
       .acts = {ends_run, goes_on},
       .expected_run = {0},
       .expected_end = "ended by 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, since a cancel asked in one case would otherwise still be set in
    // the next.
    jobs::JobContext context;
    std::vector<std::size_t> ran;
    const FileBatch batch{
        .file_count = c.acts.size(),
        .run_file =
            [&](std::size_t index) {
              // Noted before the act is looked at, so a file that cancels, stops or ends the run
              // still counts as having had its turn.
              ran.push_back(index);
              switch (c.acts[index]) {
                case cancels_after:
                  // The step returned is still next_file, so the walk itself has to notice the
                  // cancel before the next index. Asked during file 1 of three, it gives "stopped
                  // at 2" with files 0 and 1 run; asked during file 1 of two, no next index is
                  // left and the walk returns nothing.
                  context.cancel.cancel();
                  return BatchFileStep::next_file();
                case stops:
                  return BatchFileStep::stopped();
                case ends_run:
                  return BatchFileStep::ending(
                      jobs::failed_run_result("ended by " + std::to_string(index)));
                case goes_on:
                  break;
              }
              return BatchFileStep::next_file();
            },
        .stopped_at =
            [](std::size_t index) {
              // The index goes into the message, so comparing messages also checks at which file
              // the walk placed the stop.
              return jobs::cancelled_run_result("stopped at " + std::to_string(index));
            },
    };
    const std::optional<jobs::RunResult> end = run_file_batch(batch, context);
    EXPECT_EQ(ran, c.expected_run);
    // An assertion and not an expectation: the line below dereferences expected_end whenever the
    // walk returned a result.
    ASSERT_EQ(end.has_value(), c.expected_end.has_value());
    if (end) {
      EXPECT_EQ(end->message, *c.expected_end);
    }
  }
}

TEST(FileBatchWalk, AStopBeforeTheFirstFileRunsNoWork) {
  jobs::JobContext context;
  // Cancelled before the walk starts, so the check has to come ahead of file 0 and not just
  // between two files.
  context.cancel.cancel();
  bool has_run = false;
  const FileBatch batch{
      .file_count = 2,
      .run_file =
          [&has_run](std::size_t /*index*/) {
            has_run = true;
            return BatchFileStep::next_file();
          },
      .stopped_at = [](std::size_t index) {
        return jobs::cancelled_run_result("stopped at " + std::to_string(index));
      },
  };
  const std::optional<jobs::RunResult> end = run_file_batch(batch, context);
  EXPECT_FALSE(has_run);
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(end->cancelled);
  EXPECT_EQ(end->message, "stopped at 0");
}

}  // namespace
}  // namespace corvanthel::tools
