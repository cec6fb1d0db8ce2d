// Dispatch by tool id: the first report, the early cancel, the dry-run and real-run branches.
#include "core/jobs/job_runner.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/runtime/output_rules.hpp"

namespace corvanthel::jobs {
namespace {

// Drives run_job over a private list of fake tools and compares the result, the progress reports
// and the number of calls each kind of tool function received. The fakes are plain functions that
// cannot reach the fixture, so they count in one global that is cleared before every test. The
// fixture's run helper builds a fresh context for each call but collects the reports in a list
// that lasts for the whole test. A dry run ends with the plan function, while a real run goes
// through the first report, the optional check and then the tool's run function.
struct Calls {
  int dry_runs = 0;
  int checks = 0;
  int runs = 0;
};
Calls g_calls;

// The number of inputs goes into the text, so a summary such as "Plan for 3 input(s)." shows that
// the plan saw the request it was given.
Result<std::string> plan_ok(const JobRequest& request) {
  ++g_calls.dry_runs;
  return "Plan for " + std::to_string(request.inputs.size()) + " input(s).";
}
Result<std::string> plan_fails(const JobRequest&) {
  ++g_calls.dry_runs;
  return make_error("Choose at least one PDF.");
}
// The 2 is fixed text and not a count: the test that expects this sentence sends no inputs.
Result<std::string> check_ok(const JobRequest&) {
  ++g_calls.checks;
  return std::string("Combine 2 input(s) into one PDF.");
}
Result<std::string> check_fails(const JobRequest&) {
  ++g_calls.checks;
  return make_error("Choose an output PDF file.");
}
// Reports once from inside the tool, so a test can see where that falls among the runner's own
// reports. The count of 7 matches no number of inputs used here, so a runner that replaced it with
// its own count would be noticed.
RunResult run_ok(const JobRequest&, const JobContext& context) {
  ++g_calls.runs;
  context.report(progress_at("Working", 0.5F));
  RunResult result;
  result.ok = true;
  result.message = "Done.";
  result.output_count = 7;
  return result;
}
// Counts the call before throwing, so the call is recorded even though no result comes back.
RunResult run_throws(const JobRequest&, const JobContext&) {
  ++g_calls.runs;
  throw std::runtime_error("broken invariant");
}

// Searches for a free name where every candidate is taken, after a stop when asked to.
RunResult run_endless_name_search(const JobRequest& request, const JobContext& context) {
  ++g_calls.runs;
  // Only the presence of the key matters, not its value. The flag is set from inside the tool
  // because a flag set before run_job would end the job at the early cancel, and the search would
  // never start.
  if (request.options.contains("stop")) {
    context.cancel.cancel();
  }
  (void)runtime::first_free_candidate("/out/a.pdf", "T", "", [](const auto&) { return true; });
  // Coming back here would make the job succeed, so the failed results expected of this tool show
  // that the search does not return normally when every name is taken.
  return RunResult{.ok = true};
}


// GoogleTest builds a new fixture object for each test, so the reports and the tool list start
// fresh and a test may change them freely. Only the global counters outlive it.
class JobRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this the counts of an earlier test would carry over. Within one test nothing resets
    // them, so a count checked after a loop covers all its passes.
    g_calls = {};
  }

  // The flag is set before run_job is called, so a cancelled run here is one that was stopped
  // before it began.
  RunResult run(const JobRequest& request, bool dry_run, bool cancelled = false) {
    JobContext context;
    context.progress = [this](const JobProgress& update) { updates_.push_back(update); };
    context.dry_run = dry_run;
    if (cancelled) {
      context.cancel.cancel();
    }
    return run_job(request, context, tools_);
  }

  // Covers every run made so far in the test, in order of arrival, since the list is not cleared
  // between runs.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const JobProgress& update : updates_) {
      out.push_back(update.message);
    }
    return out;
  }

  static constexpr OptionChoice kQualities[] = {{"low", 1}, {"high", 2}};
  // One declaration for each way an option gets its value: a choice whose default code 2 stands
  // for "high", a key with an alias, a value taken from the request's own preset field, and the
  // shared output folder option. The order matters, because the dry run lists the options in it.
  static constexpr OptionDeclaration kDeclared[] = {
      {.key = "quality", .kind = OptionKind::choice, .choices = kQualities, .default_code = 2},
      {.key = "operations", .alias = "edit_operations"},
      {.key = "preset", .source = OptionSource::preset},
      kOutputFolderOption,
  };

  std::vector<JobProgress> updates_;
  // Each row differs in what a test needs. A null check lets a real run go straight to the tool.
  // The row pdf_test lends its refusal words to unmatched ids that start with "pdf_". The row
  // test_worded has a plan, a check and a run function, so that none of the three being called can
  // be shown. The row test_name_search has no plan and is only used in real runs.
  std::vector<ToolEntry> tools_ = {
      {.id = "test_tool", .dry_run = plan_ok, .check = nullptr, .run = run_ok},
      {.id = "test_declared", .dry_run = plan_ok, .check = nullptr, .run = run_ok,
       .options = kDeclared},
      {.id = "test_bad_options", .dry_run = plan_fails, .check = nullptr, .run = run_ok,
       .options = kDeclared},
      {.id = "test_checked", .dry_run = check_ok, .check = check_ok, .run = run_ok},
      {.id = "test_check_fails", .dry_run = check_fails, .check = check_fails, .run = run_ok},
      {.id = "test_throws", .dry_run = plan_ok, .check = nullptr, .run = run_throws},
      {.id = "pdf_test", .dry_run = plan_ok, .check = nullptr, .run = run_ok,
       .id_family = "pdf_", .family_refusal = "Unsupported PDF tool"},
      {.id = "test_worded", .dry_run = plan_ok, .check = check_ok, .run = run_ok,
       .unusable_input_text = "Test input '{}' is not there."},
      {.id = "test_name_search", .dry_run = nullptr, .check = nullptr,
       .run = run_endless_name_search},
  };
};

JobRequest request_for(std::string tool_id) {
  JobRequest request;
  request.tool_id = std::move(tool_id);
  return request;
}

// The first report goes out before the cancel flag is acted on, in both modes, so exactly one
// update is seen even though nothing else happens.
TEST_F(JobRunnerTest, EarlyCancelReportsFirstThenStopsWithoutTouchingTheTool) {
  for (const bool dry_run : {false, true}) {
    SCOPED_TRACE(dry_run ? "dry run" : "real run");
    // The list outlives a pass of the loop. Without clearing it, the second pass would find two
    // reports.
    updates_.clear();
    const RunResult result = run(request_for("test_tool"), dry_run, /*cancelled=*/true);
    ASSERT_EQ(updates_.size(), 1U);
    EXPECT_EQ(updates_[0].message, "Preparing job...");
    EXPECT_EQ(updates_[0].progress, 0.05F);
    // Nothing has looked at the inputs yet, so the first report must not claim any file, count or
    // saving.
    EXPECT_FALSE(updates_[0].completed_files || updates_[0].total_files ||
                 updates_[0].current_file || updates_[0].bytes_saved ||
                 updates_[0].current_file_progress);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Job cancelled.");
    EXPECT_EQ(result.summary, "Job cancelled.");
  }
  // The counters run on over both passes, so one sum of 0 proves that neither the plan nor the run
  // function was called in either mode.
  EXPECT_EQ(g_calls.dry_runs + g_calls.runs, 0);
}

// The path shown is the output file if there is one, else the folder, else empty. With "/o/x.pdf"
// and "/o" both set, the answer is "/o/x.pdf".
TEST_F(JobRunnerTest, DryRunAnswersWithThePlanAndNeverRuns) {
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> output;
    std::optional<std::filesystem::path> output_dir;
    std::string expected_path;
  };
  const Case cases[] = {
      {.name = "output wins", .output = "/o/x.pdf", .output_dir = "/o", .expected_path = "/o/x.pdf"},
      {.name = "folder only", .output = std::nullopt, .output_dir = "/o", .expected_path = "/o"},
      {.name = "neither", .output = std::nullopt, .output_dir = std::nullopt, .expected_path = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobRequest request = request_for("test_tool");
    request.inputs = {"/in/a", "/in/folder", "/in/b"};
    request.output = c.output;
    request.output_dir = c.output_dir;
    const RunResult result = run(request, /*dry_run=*/true);
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.message, "Dry run complete.");
    EXPECT_EQ(result.summary, "Plan for 3 input(s).");
    EXPECT_EQ(result.output_path, c.expected_path);
    // The count is that of the inputs as listed, 3 here, with the folder taken as one entry. The 7
    // of the run function would mean that the tool had really run.
    EXPECT_EQ(result.output_count, 3);
    EXPECT_EQ(result.output_root, "");
  }
  EXPECT_EQ(g_calls.runs, 0);
}

// The two modes word an unknown id differently. Neither puts the text in the summary, unlike a
// check refused in a real run, which fills both fields.
TEST_F(JobRunnerTest, UnmatchedIds) {
  struct Case {
    const char* name;
    std::string tool_id;
    std::vector<std::string> urls;
    std::optional<std::filesystem::path> output_dir;
    bool dry_run;
    bool expected_ok;
    std::string expected_message;
    std::string expected_summary;
  };
  // The id "pdf_no tool" starts with the family "pdf_" of the row pdf_test, so its dry run gets
  // "Unsupported PDF tool" with the id in quotes. The id "pdf" lacks the underscore, falls outside
  // the family and gets the general media wording. Real runs ignore the family.
  const Case cases[] = {
      {.name = "dry run, unknown id", .tool_id = "no_such_tool", .urls = {}, .output_dir = {},
       .dry_run = true, .expected_ok = false,
       .expected_message = "Unsupported media tool 'no_such_tool'.", .expected_summary = ""},
      {.name = "real run, unknown id", .tool_id = "no_such_tool", .urls = {}, .output_dir = {},
       .dry_run = false, .expected_ok = false,
       .expected_message = "Unknown tool 'no_such_tool'.", .expected_summary = ""},
      // Tool ids hold no space, so no tool can take these.
      {.name = "dry run, unknown pdf_ id", .tool_id = "pdf_no tool", .urls = {},
       .output_dir = {}, .dry_run = true, .expected_ok = false,
       .expected_message = "Unsupported PDF tool 'pdf_no tool'.", .expected_summary = ""},
      {.name = "real run, unknown pdf_ id", .tool_id = "pdf_no tool", .urls = {},
       .output_dir = {}, .dry_run = false, .expected_ok = false,
       .expected_message = "Unknown tool 'pdf_no tool'.", .expected_summary = ""},
      {.name = "capitals match no row", .tool_id = "TEST_TOOL", .urls = {}, .output_dir = {},
       .dry_run = false, .expected_ok = false,
       .expected_message = "Unknown tool 'TEST_TOOL'.", .expected_summary = ""},
      {.name = "pdf without underscore is not a pdf id", .tool_id = "pdf", .urls = {},
       .output_dir = {}, .dry_run = true, .expected_ok = false,
       .expected_message = "Unsupported media tool 'pdf'.", .expected_summary = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobRequest request = request_for(c.tool_id);
    request.urls = c.urls;
    request.output_dir = c.output_dir;
    const RunResult result = run(request, c.dry_run);
    EXPECT_EQ(result.ok, c.expected_ok);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.message, c.expected_message);
    EXPECT_EQ(result.summary, c.expected_summary);
  }
}

// The refusal text is the message in both modes. The real run repeats it as the summary, while the
// dry run leaves the summary empty because there is no plan to show.
TEST_F(JobRunnerTest, OptionErrorsKeepTheSummaryOnlyInRealRuns) {
  const RunResult dry = run(request_for("test_bad_options"), /*dry_run=*/true);
  EXPECT_FALSE(dry.ok);
  EXPECT_EQ(dry.message, "Choose at least one PDF.");
  EXPECT_EQ(dry.summary, "");

  const RunResult real = run(request_for("test_check_fails"), /*dry_run=*/false);
  EXPECT_FALSE(real.ok);
  EXPECT_EQ(real.message, "Choose an output PDF file.");
  EXPECT_EQ(real.summary, "Choose an output PDF file.");
  // The check refused first, so the tool was never started. The dry run above adds nothing here,
  // as it calls only the plan.
  EXPECT_EQ(g_calls.runs, 0);
}

// Three reports in a fixed order: the start, the text of the check, then what the tool itself
// reports. The request has no inputs, yet the count stays 7, so the tool's result passes through
// unchanged.
TEST_F(JobRunnerTest, RealRunReportsTheCheckBeforeTheToolAndReturnsItsResult) {
  const RunResult result = run(request_for("test_checked"), /*dry_run=*/false);
  EXPECT_EQ(messages(), (std::vector<std::string>{"Preparing job...",
                                                  "Combine 2 input(s) into one PDF.", "Working"}));
  // The check's text is reported at 0.2, after the start at 0.05 and before the 0.5 that the tool
  // reports.
  EXPECT_EQ(updates_[1].progress, 0.2F);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "Done.");
  EXPECT_EQ(result.output_count, 7);
  // The row uses one function as both plan and check, so a count of 1 also shows that a real run
  // does not plan as well.
  EXPECT_EQ(g_calls.checks, 1);
  EXPECT_EQ(g_calls.runs, 1);
}

TEST_F(JobRunnerTest, ThrowingToolEndsAsFailed) {
  const RunResult result = run(request_for("test_throws"), /*dry_run=*/false);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.cancelled);
  // A fixed sentence stands in for the exception's own text, so "broken invariant" does not reach
  // the user.
  EXPECT_EQ(result.message, "The job stopped unexpectedly.");
}

// The command-line mode and recipes reach tools only through run_job: a path no file can have
// fails the job there, in the tool's words, before the tool reads anything.
TEST_F(JobRunnerTest, PathNoFileCanHaveFailsTheJobBeforeItsTool) {
  const std::string nul_path = std::string("/in/a.pdf") + '\0' + ".txt";
  for (const bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "dry run" : "real run");
    JobRequest request = request_for("test_worded");
    // The usable path comes first, so the job must fail on the second input and name that one.
    request.inputs = {"/in/b.pdf", nul_path};
    const RunResult result = run(request, dry_run);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.message, "Test input '" + nul_path + "' is not there.");
    // The same rule as for other refusals: a dry run leaves the summary empty, a real run repeats
    // the message in it.
    EXPECT_EQ(result.summary, dry_run ? "" : result.message);
  }
  EXPECT_EQ(g_calls.dry_runs + g_calls.checks + g_calls.runs, 0);
}

// A name search that cannot end, deep inside a tool, ends its job: failed at the search's bound,
// stopped when the job's flag is set.
TEST_F(JobRunnerTest, NameSearchThatCannotEndEndsTheJob) {
  // With no stop option the flag is never set, so the bound of 100000 tries ends the search. Its
  // own text becomes the message, unlike that of the ordinary exception thrown by test_throws.
  const RunResult bounded = run(request_for("test_name_search"), /*dry_run=*/false);
  EXPECT_FALSE(bounded.ok);
  EXPECT_FALSE(bounded.cancelled);
  EXPECT_EQ(bounded.message, "Could not find a free name for '/out/a.pdf' after 100000 tries.");

  JobRequest stop = request_for("test_name_search");
  stop.options = {{"stop", "yes"}};
  const RunResult stopped = run(stop, /*dry_run=*/false);
  EXPECT_FALSE(stopped.ok);
  EXPECT_TRUE(stopped.cancelled);
  // Not the "Job cancelled." of a job stopped before it began: a stop found during the search has
  // its own sentence.
  EXPECT_EQ(stopped.message, "You stopped this task before it finished.");
  // Both runs entered the tool, which shows that the second was stopped inside it and not by the
  // early cancel.
  EXPECT_EQ(g_calls.runs, 2);
}

// A dry run lists every declared option as read and names the keys sent that the tool does not
// read (a key, its alias and the output folder's second key are read; a value taken from the
// request's preset reads no key); its summary stays the plan's own.
TEST_F(JobRunnerTest, DryRunListsTheOptionsReadAndNamesTheKeysIgnored) {
  using Listed = std::vector<std::pair<std::string, std::optional<std::string>>>;
  struct Case {
    const char* name;
    std::string tool_id;
    std::map<std::string, std::string> options;
    Listed expected_read;  // key and the value taken, none when nothing was sent
    std::vector<std::string> expected_ignored;
    std::string expected_text;
  };
  const std::string declared_tool = "test_declared";
  // The declared keys in order, with the values taken of those sent.
  const auto read_with = [](std::optional<std::string> quality,
                            std::optional<std::string> operations,
                            std::optional<std::string> folder) {
    // The preset entry has no value in every case, as no request here sets its preset field.
    // Sending an option called "preset" does not fill it.
    return Listed{{"quality", std::move(quality)},
                  {"operations", std::move(operations)},
                  {"preset", std::nullopt},
                  {"output_dir", std::move(folder)}};
  };
  // In the alias case, "edit_operations" is listed under its declared key as operations with
  // "trim", and "destination_folder" as output_dir with "/d". The ignored keys come sorted by byte
  // value: the empty key first, then "Quality" before "preset", as capitals sort before small
  // letters. In the text the empty key is written as a pair of quotes, since it would otherwise be
  // invisible. "Quality" is ignored because keys are matched by case.
  const Case cases[] = {
      {.name = "nothing sent",
       .tool_id = declared_tool,
       .options = {},
       .expected_read = read_with(std::nullopt, std::nullopt, std::nullopt),
       .expected_ignored = {},
       .expected_text = ""},
      {.name = "a misspelt key beside the right one",
       .tool_id = declared_tool,
       .options = {{"qualty", "low"}, {"quality", "low"}},
       .expected_read = read_with("low", std::nullopt, std::nullopt),
       .expected_ignored = {"qualty"},
       .expected_text = "Ignored options not used by this tool: qualty."},
      {.name = "alias and second folder key are read, preset as an option is not",
       .tool_id = declared_tool,
       .options = {{"edit_operations", "trim"},
                   {"destination_folder", "/d"},
                   {"preset", "x"},
                   {"", "empty"},
                   {"Quality", "low"}},
       .expected_read = read_with(std::nullopt, "trim", "/d"),
       .expected_ignored = {"", "Quality", "preset"},
       .expected_text = R"(Ignored options not used by this tool: "", Quality, preset.)"},
      {.name = "a refused plan still says what it read",
       .tool_id = "test_bad_options",
       .options = {{"zoom", "2"}, {"quality", "high"}},
       .expected_read = read_with("high", std::nullopt, std::nullopt),
       .expected_ignored = {"zoom"},
       .expected_text = "Ignored options not used by this tool: zoom."},
      {.name = "a tool that declares nothing ignores every key",
       .tool_id = "test_tool",
       .options = {{"quality", "low"}},
       .expected_read = {},
       .expected_ignored = {"quality"},
       .expected_text = "Ignored options not used by this tool: quality."},
      {.name = "an unknown tool lists nothing",
       .tool_id = "no_such_tool",
       .options = {{"quality", "low"}},
       .expected_read = {},
       .expected_ignored = {},
       .expected_text = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobRequest request = request_for(c.tool_id);
    request.options = c.options;
    // The same request without options gives the summary to compare with, so a list of options
    // that slipped into the summary would show as a difference. It also works for refused plans
    // and unknown tools, where both are empty.
    JobRequest without_options = request;
    without_options.options.clear();
    const RunResult result = run(request, /*dry_run=*/true);
    EXPECT_EQ(result.summary, run(without_options, /*dry_run=*/true).summary);
    Listed read;
    for (const ReadOption& option : result.read_options) {
      // An option that was not sent becomes no value at all, so it stays distinct from one sent
      // with an empty text.
      read.emplace_back(option.key, option.sent ? std::optional(option.value) : std::nullopt);
    }
    EXPECT_EQ(read, c.expected_read);
    EXPECT_EQ(result.ignored_options, c.expected_ignored);
    EXPECT_EQ(ignored_options_text(result.ignored_options), c.expected_text);
  }
}

// Whatever keys a real run is sent, it runs, and lists nothing.
TEST_F(JobRunnerTest, RealRunsTakeAnyKeysAndListNothing) {
  JobRequest request = request_for("test_declared");
  // The value "nonsense" is not among the declared choices low and high. The job still succeeds
  // because this row has no check and its run function reads no options: run_job itself does not
  // judge option values.
  request.options = {{"qualty", "low"}, {"quality", "nonsense"}, {"", ""}};
  const RunResult result = run(request, /*dry_run=*/false);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "Done.");
  EXPECT_TRUE(result.read_options.empty());
  EXPECT_TRUE(result.ignored_options.empty());
  EXPECT_EQ(g_calls.runs, 1);
}

// The id has a row in the fixture's usual list, so emptying that list shows that run_job looks
// only at the one it is handed. The list belongs to this test's fixture, so no other test is
// affected.
TEST_F(JobRunnerTest, IdOutsideTheHandedInListIsUnknown) {
  tools_.clear();
  EXPECT_EQ(run(request_for("test_tool"), false).message, "Unknown tool 'test_tool'.");
}

}  // namespace
}  // namespace corvanthel::jobs
