// A tool's spec made into its row: the dry run reads and plans, the real run reads and runs, an
// option error ends both with its text, and a spec planned before its run reports the plan first.
#include "core/jobs/tool_entry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/jobs/job_runner.hpp"

namespace corvanthel::jobs {
namespace {

// Makes rows from small fake specs and drives them directly and through run_job. The first input
// of a request becomes the name in the options, the planner turns that into a summary and the
// runner into a message, so "a" can be followed from the request to "Make a." and "Made a.". A
// global counter tells whether the runner was reached. The later tests look at what a partial spec
// leaves empty, and at how the list of tools decides the keys of the result's JSON.
struct FakeOptions {
  std::string name;
};

struct FakePlan {
  std::string summary;
};

int g_runs = 0;

// Refuses a request without inputs; "bad plan" as the first input fails the planner.
Result<FakeOptions> read_fake(const JobRequest& request) {
  // Must come before the use of front below, which is undefined on an empty list.
  if (request.inputs.empty()) {
    return make_error("Choose a file.");
  }
  return FakeOptions{.name = request.inputs.front().string()};
}

// The name "bad plan" passes the reader and the runner and fails only here, so the outcome of a
// job with it tells whether the plan was made.
Result<FakePlan> plan_fake(const FakeOptions& options) {
  if (options.name == "bad plan") {
    return make_error("Cannot plan '" + options.name + "'.");
  }
  return FakePlan{.summary = "Make " + options.name + "."};
}

RunResult run_fake(const FakeOptions& options, const JobContext&) {
  ++g_runs;
  return RunResult{.ok = true, .message = "Made " + options.name + "."};
}

// Works on the request itself and not on the options read from it, so it can give a dry run its
// answer without any planner.
Result<std::string> check_request_only(const JobRequest& request) {
  return "Checked " + std::to_string(request.inputs.size()) + ".";
}

constexpr std::string_view kNoHelpers[] = {""};

// Both rows are built once and live until the program ends, so the reference stays valid and a
// list may point at a row without copying it. They differ in their names and in whether the plan
// is made before a real run.
const ToolEntry& fake_entry(bool is_planned_before_run) {
  static const ToolEntry plain = tool_entry(ToolSpec<FakeOptions, FakePlan>{
      .id = "fake",
      .display_name = "Fake Tool",
      .read_options = read_fake,
      .plan = plan_fake,
      .run = run_fake,
  });
  static const ToolEntry planned = tool_entry(ToolSpec<FakeOptions, FakePlan>{
      .id = "fake_planned",
      .display_name = "Fake Planned Tool",
      .read_options = read_fake,
      .plan = plan_fake,
      .run = run_fake,
      .is_planned_before_run = true,
  });
  return is_planned_before_run ? planned : plain;
}

JobRequest request_with(std::vector<std::filesystem::path> inputs) {
  JobRequest request;
  request.inputs = std::move(inputs);
  return request;
}

TEST(ToolEntryTest, RunsComposeReaderPlannerAndRunner) {
  struct Case {
    const char* name;
    bool is_planned_before_run;
    std::vector<std::filesystem::path> inputs;
    std::string expected_dry_run;  // the summary, or the error text
    std::string expected_message;  // of the real run
    std::vector<std::string> expected_progress;
    int expected_runs;
  };
  // The input "bad plan" separates the two rows. Its dry run fails in both. The plain row's real
  // run skips the planner and gives "Made bad plan." with one run, while the planned row stops
  // with the planning error and no run.
  const Case cases[] = {
      {.name = "plain: read, plan / read, run",
       .is_planned_before_run = false,
       .inputs = {"a"},
       .expected_dry_run = "Make a.",
       .expected_message = "Made a.",
       .expected_progress = {},
       .expected_runs = 1},
      {.name = "plain: an option error ends both",
       .is_planned_before_run = false,
       .inputs = {},
       .expected_dry_run = "Choose a file.",
       .expected_message = "Choose a file.",
       .expected_progress = {},
       .expected_runs = 0},
      {.name = "plain: a real run does not plan",
       .is_planned_before_run = false,
       .inputs = {"bad plan"},
       .expected_dry_run = "Cannot plan 'bad plan'.",
       .expected_message = "Made bad plan.",
       .expected_progress = {},
       .expected_runs = 1},
      {.name = "planned: the summary comes before the run",
       .is_planned_before_run = true,
       .inputs = {"a"},
       .expected_dry_run = "Make a.",
       .expected_message = "Made a.",
       .expected_progress = {"Make a."},
       .expected_runs = 1},
      {.name = "planned: a planning error fails the job before the run",
       .is_planned_before_run = true,
       .inputs = {"bad plan"},
       .expected_dry_run = "Cannot plan 'bad plan'.",
       .expected_message = "Cannot plan 'bad plan'.",
       .expected_progress = {},
       .expected_runs = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolEntry& entry = fake_entry(c.is_planned_before_run);
    const ToolList tools(&entry, 1);
    JobRequest request = request_with(c.inputs);
    // The id comes from the row itself, so that run_job finds it in the list of one.
    request.tool_id = std::string(entry.id);

    const Result<std::string> dry = entry.dry_run(request);
    // One expected text serves both outcomes: the summary if the dry run worked, else its error.
    EXPECT_EQ(dry ? dry.value() : dry.error(), c.expected_dry_run);

    // The counter is global and the cases share it, so it starts from 0 before each real run.
    g_runs = 0;
    std::vector<std::string> progress;
    JobContext context;
    context.progress = [&](const JobProgress& update) {
      // Keeps only the reports at 0.2, where the plan's summary appears. The runner's first
      // report, at 0.05, would otherwise stand at the head of every list.
      if (update.progress == 0.2F) {
        progress.push_back(update.message);
      }
    };
    const RunResult result = run_job(request, context, tools);
    EXPECT_EQ(result.message, c.expected_message);
    EXPECT_EQ(progress, c.expected_progress);
    EXPECT_EQ(g_runs, c.expected_runs);
  }
}

// Only its address is compared in this file, to show that the row carries the very function of the
// spec.
void add_fake_field(state::ActivityRecord& record, const RunResult&) {
  record.own_fields.emplace_back("fake", "1");
}

TEST(ToolEntryTest, FactsAreCopiedAndMissingEntryPointsStayEmpty) {
  const ToolEntry full = fake_entry(false);
  EXPECT_EQ(full.id, "fake");
  EXPECT_EQ(full.display_name, "Fake Tool");
  EXPECT_TRUE(full.dry_run && full.run);
  // This spec is not planned before its run, so run_job has no check to call ahead of the tool.
  EXPECT_FALSE(full.check);

  // The dry-run check stands in for a planner here. With two inputs the answer is its own text,
  // "Checked 2.".
  const ToolEntry checked_only = tool_entry(ToolSpec<FakeOptions, std::string>{
      .id = "fake_check",
      .helpers = kNoHelpers,
      .read_options = read_fake,
      .dry_run_check = check_request_only,
  });
  EXPECT_EQ(checked_only.helpers.size(), 1U);
  // Calling an entry point that is empty would be an error, so the test stops here if there is
  // none.
  ASSERT_TRUE(checked_only.dry_run);
  EXPECT_EQ(checked_only.dry_run(request_with({"a", "b"})).value(), "Checked 2.");
  EXPECT_FALSE(checked_only.run) << "a spec without a runner has no real run";

  const ToolEntry unplanned = tool_entry(ToolSpec<FakeOptions, FakePlan>{
      .id = "fake_unplanned", .read_options = read_fake, .run = run_fake});
  EXPECT_FALSE(unplanned.dry_run) << "a spec without a planner has no dry run";
  EXPECT_TRUE(unplanned.run);
  EXPECT_EQ(unplanned.shape_activity_record, nullptr);

  const ToolEntry shaping = tool_entry(ToolSpec<FakeOptions, FakePlan>{
      .id = "fake_shaping",
      .read_options = read_fake,
      .run = run_fake,
      .shape_activity_record = add_fake_field});
  EXPECT_EQ(shaping.shape_activity_record, &add_fake_field);
}

// Leaves a payload of one entry, {"made":"a"} for the input "a", that can be found again in the
// JSON of the result.
RunResult run_with_payload(const FakeOptions& options, const JobContext&) {
  RunResult result{.ok = true, .message = "Made " + options.name + "."};
  result.payload = Json{{"made", options.name}};
  return result;
}

// A run's payload goes under its own tool's key; every result carries each key of the list in
// its order, null but its own; the history reads the kinds the tools declare.
TEST(ToolEntryTest, PayloadKeysAndKindsComeFromTheList) {
  // The middle row declares neither a result key nor an activity kind, so three tools must yield
  // only two of each. The other two share one runner, and only the row's key decides where its
  // payload goes.
  const ToolEntry tools[] = {
      tool_entry(ToolSpec<FakeOptions, FakePlan>{
          .id = "fake_first",
          .activity_kind = {.file_text = "fake_first", .json_name = "FakeFirst"},
          .result_key = "first_record",
          .read_options = read_fake,
          .plan = plan_fake,
          .run = run_with_payload}),
      tool_entry(ToolSpec<FakeOptions, FakePlan>{
          .id = "fake_plain", .read_options = read_fake, .plan = plan_fake, .run = run_fake}),
      tool_entry(ToolSpec<FakeOptions, FakePlan>{
          .id = "fake_second",
          .activity_kind = {.file_text = "fake_second", .json_name = "FakeSecond",
                            .saves_space = true},
          .result_key = "second_record",
          .read_options = read_fake,
          .plan = plan_fake,
          .run = run_with_payload}),
  };
  const std::vector<std::string_view> keys = result_payload_keys(tools);
  EXPECT_EQ(keys, (std::vector<std::string_view>{"first_record", "second_record"}));
  const std::vector<state::ActivityKind> kinds = activity_kinds(tools);
  // The entries are read by index below, so the count has to be right first.
  ASSERT_EQ(kinds.size(), 2U);
  EXPECT_EQ(kinds[0].file_text, "fake_first");
  EXPECT_TRUE(kinds[1].saves_space);

  struct Case {
    const char* tool_id;
    std::string expected_tail;
  };
  // The order of the keys follows the list and not the tool that ran: first_record comes before
  // second_record even when the second tool made the payload. A tool without a key still gives
  // both, each null.
  const Case cases[] = {
      {"fake_second",
       R"("ignored_options_text":"","first_record":null,"second_record":{"made":"a"}})"},
      {"fake_first",
       R"("ignored_options_text":"","first_record":{"made":"a"},"second_record":null})"},
      {"fake_plain", R"("ignored_options_text":"","first_record":null,"second_record":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool_id);
    JobRequest request = request_with({"a"});
    request.tool_id = c.tool_id;
    const std::string text = run_result_json(run_job(request, JobContext{}, tools), keys).dump();
    // The subtraction below is unsigned and would wrap round on a text shorter than the expected
    // tail.
    ASSERT_GE(text.size(), c.expected_tail.size());
    // Only the end is compared, closing brace included, so the payload keys must be the last
    // fields while those before them are free to change.
    EXPECT_EQ(text.substr(text.size() - c.expected_tail.size()), c.expected_tail) << text;
  }
}

}  // namespace
}  // namespace corvanthel::jobs
