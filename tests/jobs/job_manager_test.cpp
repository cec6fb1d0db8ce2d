// The four job commands through the dispatcher, with test tools in the dispatch table: event
// order, the final state, the activity record, refusals and the lock that failed.
#include "core/jobs/job_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/app/command_table.hpp"
#include "core/jobs/job_runner.hpp"
#include "core/state/activity_history.hpp"
#include "core/text.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::jobs {
namespace {

using namespace std::chrono_literals;

// Drives the job commands through app::invoke_command, mostly against a small table of fake tools,
// and checks the events the app handle recorded, the stored snapshot and the activity record on
// disk. A test either lets the job run on a real thread and polls for "job-complete", or calls
// defer_threads() first and runs the queued work itself, which fixes the order of steps.
// run_chosen answers what this variable holds, so a test sets it before the work runs. The last
// tests send an unusable path to the real tool table and check how a time point becomes text.
RunResult g_chosen_result;

Result<std::string> plan_two_files(const JobRequest&) { return std::string("Plan: 2 files."); }

// Reports once at the half-way mark and then succeeds, so a single run gives known values for the
// progress event, the result and the activity record.
RunResult run_with_progress(const JobRequest&, const JobContext& context) {
  JobProgress update = progress_at("Shrinking a.pdf", 0.5F);
  // Zero counts as a set value: the payload the test expects holds "completed_files":0 rather than
  // leaving the key out.
  update.completed_files = 0;
  update.total_files = 2;
  update.current_file = "a.pdf";
  update.current_file_progress = 0.25F;
  update.bytes_saved = 10;
  context.report(update);
  RunResult result;
  result.ok = true;
  result.message = "Made 2 PDFs smaller.";
  result.summary = "Saved 10 bytes.";
  result.output_path = "/out/a.pdf";
  result.output_count = 2;
  result.bytes_before = 100;
  result.bytes_after = 90;
  return result;
}

// The report tells a test that the tool itself is now running. The loop ends only on a cancel, so
// a test that starts this tool has to send one.
RunResult run_until_cancelled(const JobRequest&, const JobContext& context) {
  context.report(progress_at("Waiting", 0.1F));
  while (!context.is_cancelled()) {
    std::this_thread::sleep_for(1ms);
  }
  return cancelled_run_result("You stopped this task before it finished.");
}

// The exception's own text stays out of sight: the test expects the general "The job stopped
// unexpectedly." in both the snapshot and the record.
RunResult run_throwing(const JobRequest&, const JobContext&) {
  throw std::runtime_error("broken invariant");
}

// Reads the global when the work runs, not when start_job is called.
RunResult run_chosen(const JobRequest&, const JobContext&) { return g_chosen_result; }

// Runs across at least two clock seconds.
RunResult run_slowly(const JobRequest&, const JobContext&) {
  // The test compares whole seconds, and 2100 ms always spans at least two of them: a start at
  // 10.00 ends at 12.10 or later, which gives 12 - 10 = 2. The 100 ms on top is a margin.
  const auto start = std::chrono::system_clock::now();
  while (std::chrono::system_clock::now() - start < 2100ms) {
    std::this_thread::sleep_for(10ms);
  }
  RunResult result;
  result.ok = true;
  return result;
}

// A tool whose history record carries a field of its own and its own title for a failure.
void shape_with_pages(state::ActivityRecord& record, const RunResult& result) {
  // Three times the output count, so the value can be told from the count itself: 4 outputs give
  // "12", and a failure with no outputs gives "0".
  record.own_fields.emplace_back("pages", std::to_string(result.output_count * 3));
  // A success keeps the title the engine wrote, here the display name "Count Pages".
  if (!result.ok) {
    record.title = "Counting pages";
  }
}

// Builds the arguments of start_job. The defaults ask for a real run without inputs or links.
Json request_json(const std::string& tool_id, bool dry_run = false,
                  std::vector<std::string> inputs = {}, std::vector<std::string> urls = {}) {
  // Each inner pair begins with a string, so the JSON library reads the nested braces as objects;
  // the vectors become arrays, also when they are empty.
  return Json{{"request",
               {{"tool_id", tool_id}, {"inputs", inputs}, {"urls", urls}, {"dry_run", dry_run}}}};
}

// Only test_progress has a plan for dry runs, and only test_own_field has a display name and a
// function that shapes its record. The others show the record as the engine makes it.
const ToolEntry kFakeTools[] = {
    {.id = "test_progress", .dry_run = plan_two_files, .check = nullptr, .run = run_with_progress},
    {.id = "test_wait_cancel", .dry_run = nullptr, .check = nullptr, .run = run_until_cancelled},
    {.id = "test_throw", .dry_run = nullptr, .check = nullptr, .run = run_throwing},
    {.id = "test_chosen", .dry_run = nullptr, .check = nullptr, .run = run_chosen},
    {.id = "test_slow", .dry_run = nullptr, .check = nullptr, .run = run_slowly},
    {.id = "test_own_field",
     .dry_run = nullptr,
     .check = nullptr,
     .run = run_chosen,
     .display_name = "Count Pages",
     .shape_activity_record = shape_with_pages},
};

// Gives each test its own sandbox, event recorder and job state, and joins the last two in the
// context that every command receives.
class JobManagerTest : public ::testing::Test {
 protected:
  // Gives up after 30000 rounds of at least 1 ms, about 30 seconds, so a job that never ends
  // cannot hang the run. A test that holds work back must run it before it ends: otherwise the job
  // stays stored as "running" and this loop goes its full length.
  void TearDown() override {
    // Threads still running would outlive the fixture's state and handle.
    for (int i = 0; i < 30000 && running(); ++i) {
      std::this_thread::sleep_for(1ms);
    }
  }

  Result<Json> call(std::string_view command, const Json& args = Json::object()) {
    return app::invoke_command(context_, command, args);
  }

  // A refused command and a null snapshot both count as not running, so TearDown returns at once
  // when the lock is unusable or no job is stored. The object check has to come before the lookup
  // of "state".
  bool running() {
    auto snapshot = call("get_job_state");
    return snapshot.ok() && snapshot->is_object() && (*snapshot)["state"] == "running";
  }

  // Holds job threads back until the test runs them.
  void defer_threads() {
    // The starter only queues the work, so start_job returns with a job stored as running whose
    // tool has not begun. Calling the entry runs the job on the test's own thread, and its events
    // are all recorded when the call returns. Entries stay in the list after they ran, so back()
    // is the newest job.
    state_.set_thread_starter(
        [this](std::function<void()> work) { pending_.push_back(std::move(work)); });
  }

  // The payloads of "job-complete" once `count` of them arrived (a guard stops a hang).
  std::vector<Json> wait_for_completions(std::size_t count) {
    // Each round builds the list again from all events so far, so the count covers the whole test:
    // after a second job a test waits for 2 and reads index 1.
    for (int i = 0; i < 30000; ++i) {
      std::vector<Json> done;
      for (const auto& event : app_.events()) {
        if (event.name == "job-complete") {
          done.push_back(event.payload);
        }
      }
      if (done.size() >= count) {
        return done;
      }
      std::this_thread::sleep_for(1ms);
    }
    // The failure does not leave the function. The empty list does the rest: at(0) in the caller
    // throws and ends the test there.
    ADD_FAILURE() << "no job-complete event";
    return {};
  }

  // Reads the history file again on each call and relies on the newest record standing last. A
  // history that is empty or cannot be read adds a failure and gives a blank record, so the
  // caller's checks still run.
  state::ActivityRecord last_activity() {
    auto records = state::read_activity_records(activity_kinds(kFakeTools));
    EXPECT_TRUE(records.ok());
    if (!records.ok() || records->empty()) {
      ADD_FAILURE() << "no activity record";
      return {};
    }
    return records->back();
  }

  // Members are destroyed in reverse order, so the job state goes before the event recorder, and
  // the sandbox goes last.
  testing::SandboxedApp sandbox_;
  testing::RecordingAppHandle app_;
  JobManagerState state_{kFakeTools};
  commands::CommandContext context_{.app = &app_, .state = &state_};
  std::vector<std::function<void()>> pending_;
};

TEST_F(JobManagerTest, JobRunsToOneCompletionAfterItsProgress) {
  // Three inputs and five links: the record below must count 5, neither the 3 inputs nor the sum
  // of 8.
  auto started = call("start_job", request_json("test_progress", false, {"a", "b", "c"},
                                                {"u1", "u2", "u3", "u4", "u5"}));
  ASSERT_TRUE(started.ok()) << started.error();
  // Comparing the dumped text also fixes the order of the keys and the form 0.0. The result key is
  // present as null while the job runs.
  EXPECT_EQ(started->dump(),
            R"({"tool_id":"test_progress","state":"running","progress":0.0,)"
            R"("message":"Starting...","result":null})");

  // After "job-complete" the test reads the stored snapshot and the history file without waiting
  // again, so the engine must have both in place before it emits that event.
  const Json complete = wait_for_completions(1).at(0);
  const auto events = app_.events();
  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(events[0].name, "job-progress");
  EXPECT_EQ(events[0].payload.dump(),
            R"({"tool_id":"test_progress","state":"running","progress":0.05,)"
            R"("message":"Preparing job...","result":null})");
  EXPECT_EQ(events[1].name, "job-progress");
  // The optional fields the tool set stand between the message and the result; the earlier event,
  // which had none, leaves them out.
  EXPECT_EQ(events[1].payload.dump(),
            R"({"tool_id":"test_progress","state":"running","progress":0.5,)"
            R"("message":"Shrinking a.pdf","completed_files":0,"total_files":2,)"
            R"("current_file":"a.pdf","bytes_saved":10,"current_file_progress":0.25,)"
            R"("result":null})");
  EXPECT_EQ(events[2].name, "job-complete");

  EXPECT_EQ(complete["state"], "finished");
  EXPECT_EQ(complete["progress"].dump(), "1.0");
  EXPECT_EQ(complete["message"], "Made 2 PDFs smaller.");
  // File counts and names belong to a running job and are not carried into its final snapshot.
  EXPECT_FALSE(complete.contains("completed_files") || complete.contains("current_file"));
  EXPECT_EQ(complete["result"]["output_count"], 2);

  auto stored = call("get_job_state");
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, complete);

  const state::ActivityRecord record = last_activity();
  EXPECT_EQ(record.id, "job-" + record.started_at);
  EXPECT_EQ(record.status, state::ActivityStatus::Success);
  // The entry of test_progress gives no display name, so the record has the general title next to
  // the unknown kind.
  EXPECT_EQ(record.tool, state::kUnknownActivityKind);
  EXPECT_EQ(record.title, "Corvanthel job");
  EXPECT_EQ(record.detail, "Saved 10 bytes.");
  EXPECT_EQ(record.input_count, 5);
  EXPECT_EQ(record.output_count, 2);
  EXPECT_EQ(record.bytes_before, 100);
  EXPECT_EQ(record.bytes_after, 90);
  EXPECT_EQ(record.action_path, "/out/a.pdf");
  EXPECT_EQ(record.action_label, "Open folder");
  EXPECT_EQ(record.error_summary, "");
}

TEST_F(JobManagerTest, RunningJobIsNeitherReplacedNorClearedAndCancelsBeforeItsToolBegins) {
  // With the work held back, the second start, the clear and the cancel below all meet a job that
  // is still running.
  defer_threads();
  ASSERT_TRUE(call("start_job", request_json("test_progress")).ok());

  auto second = call("start_job", request_json("test_chosen"));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Another job is already running.");

  // The answer is ok and null even though the job is kept, so only the snapshot read next shows
  // that nothing was cleared.
  auto cleared = call("clear_job");
  ASSERT_TRUE(cleared.ok());
  EXPECT_TRUE(cleared->is_null());
  auto still = call("get_job_state");
  ASSERT_TRUE(still.ok());
  EXPECT_EQ((*still)["tool_id"], "test_progress");
  EXPECT_EQ((*still)["state"], "running");

  auto cancelled = call("cancel_job");
  ASSERT_TRUE(cancelled.ok());
  EXPECT_TRUE(cancelled->is_null());

  // One entry: the refused second start handed no work to the starter. The job started at the end
  // of this test is therefore entry 1.
  ASSERT_EQ(pending_.size(), 1U);
  pending_[0]();
  // The single progress event is the engine's own. Had the tool begun, its report would have added
  // a second one.
  EXPECT_EQ(app_.event_names(), (std::vector<std::string>{"job-progress", "job-complete"}));
  const Json complete = app_.events().back().payload;
  EXPECT_EQ(complete["state"], "cancelled");
  EXPECT_EQ(complete["message"], "Job cancelled.");
  EXPECT_EQ(complete["result"]["summary"], "Job cancelled.");
  EXPECT_EQ(complete["result"]["cancelled"], true);
  const state::ActivityRecord record = last_activity();
  EXPECT_EQ(record.status, state::ActivityStatus::Cancelled);
  EXPECT_EQ(record.error_summary, "");

  // An ended job: cancelling changes nothing visible, a new start replaces it.
  auto late_cancel = call("cancel_job");
  ASSERT_TRUE(late_cancel.ok());
  EXPECT_TRUE(late_cancel->is_null());
  EXPECT_EQ(*call("get_job_state"), complete);
  auto replaced = call("start_job", request_json("test_chosen"));
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ((*replaced)["tool_id"], "test_chosen");
  pending_[1]();
}

TEST_F(JobManagerTest, CancelReachesARunningTool) {
  ASSERT_TRUE(call("start_job", request_json("test_wait_cancel")).ok());
  // The cancel has to wait for the tool's own report. Sent earlier, it could end the job before
  // the tool begins, and the loop inside the tool would go untested.
  bool waiting = false;
  for (int i = 0; i < 30000 && !waiting; ++i) {
    for (const auto& event : app_.events()) {
      waiting = waiting || event.payload["message"] == "Waiting";
    }
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(waiting);
  ASSERT_TRUE(call("cancel_job").ok());
  const Json complete = wait_for_completions(1).at(0);
  EXPECT_EQ(complete["state"], "cancelled");
  // The tool's wording instead of "Job cancelled." shows that the tool saw the cancel and that its
  // answer was kept.
  EXPECT_EQ(complete["message"], "You stopped this task before it finished.");
}

TEST_F(JobManagerTest, ThrowingToolFailsAndTheNextJobStillStarts) {
  ASSERT_TRUE(call("start_job", request_json("test_throw")).ok());
  const Json failed = wait_for_completions(1).at(0);
  EXPECT_EQ(failed["state"], "failed");
  EXPECT_EQ(failed["message"], "The job stopped unexpectedly.");
  EXPECT_EQ(last_activity().error_summary, "The job stopped unexpectedly.");

  // A job that ended by an exception must not stay stored as running, or this start would be
  // refused with "Another job is already running."
  auto next = call("start_job", request_json("test_progress"));
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(wait_for_completions(2).at(1)["state"], "finished");
}

TEST_F(JobManagerTest, EndStateComesFromTheResultFlags) {
  defer_threads();
  // With both flags set, cancelled wins over ok, and the message "Stopped." does not become an
  // error summary.
  RunResult both = failed_run_result("Stopped.");
  both.ok = true;
  both.cancelled = true;
  RunResult finished;
  finished.ok = true;
  finished.message = "Done.";
  // With both places set, the record's action path is the root "/out". Without a root, as in
  // run_with_progress, it is the output path.
  finished.output_path = "/out/file.pdf";
  finished.output_root = "/out";
  RunResult failed = failed_run_result("Could not read a.pdf.");
  struct Case {
    const char* name;
    RunResult result;
    std::string expected_state;
    state::ActivityStatus expected_status;
    std::string expected_error_summary;
    std::string expected_action_path;
  };
  const Case cases[] = {
      {.name = "ok and cancelled", .result = both, .expected_state = "cancelled",
       .expected_status = state::ActivityStatus::Cancelled, .expected_error_summary = "",
       .expected_action_path = ""},
      {.name = "ok, output root wins", .result = finished, .expected_state = "finished",
       .expected_status = state::ActivityStatus::Success, .expected_error_summary = "",
       .expected_action_path = "/out"},
      {.name = "failed", .result = failed, .expected_state = "failed",
       .expected_status = state::ActivityStatus::Failed,
       .expected_error_summary = "Could not read a.pdf.", .expected_action_path = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_chosen_result = c.result;
    ASSERT_TRUE(call("start_job", request_json("test_chosen")).ok());
    // Runs the job just started to its end on this thread, so the last event is its completion.
    pending_.back()();
    const Json complete = app_.events().back().payload;
    EXPECT_EQ(complete["state"], c.expected_state);
    // The expected JSON is built with the keys of the same tool table that the job state was
    // given.
    EXPECT_EQ(complete["result"], run_result_json(c.result, result_payload_keys(kFakeTools)));
    const state::ActivityRecord record = last_activity();
    EXPECT_EQ(record.status, c.expected_status);
    EXPECT_EQ(record.error_summary, c.expected_error_summary);
    EXPECT_EQ(record.action_path, c.expected_action_path);
  }
}

TEST_F(JobManagerTest, DryRunJobRecordsItsPlan) {
  defer_threads();
  ASSERT_TRUE(call("start_job", request_json("test_progress", true, {"a"})).ok());
  pending_.back()();
  const Json complete = app_.events().back().payload;
  EXPECT_EQ(complete["state"], "finished");
  EXPECT_EQ(complete["message"], "Dry run complete.");
  const state::ActivityRecord record = last_activity();
  EXPECT_EQ(record.status, state::ActivityStatus::Success);
  // The detail is the plan's text; a real run of this tool would have left "Saved 10 bytes."
  EXPECT_EQ(record.detail, "Plan: 2 files.");
  EXPECT_EQ(record.input_count, 1);
}

// The entry shapes the record the engine made: its own field is stored after the others, and
// the engine's fields stay as it wrote them.
TEST_F(JobManagerTest, AToolsOwnFieldsReachItsHistoryRecord) {
  defer_threads();
  RunResult made;
  made.ok = true;
  made.summary = "Counted.";
  made.output_count = 4;
  RunResult failed = failed_run_result("No pages.");
  // Both jobs go through the same entry, so the two records differ only by what the result and the
  // shaping function made of them.
  for (const RunResult& result : {made, failed}) {
    g_chosen_result = result;
    ASSERT_TRUE(call("start_job", request_json("test_own_field", false, {"a.pdf"})).ok());
    pending_.back()();
  }
  auto records = state::read_activity_records(activity_kinds(kFakeTools));
  ASSERT_TRUE(records.ok()) << records.error();
  ASSERT_EQ(records->size(), 2U);
  const state::ActivityRecord& first = records->at(0);
  EXPECT_EQ(first.title, "Count Pages");
  EXPECT_EQ(first.detail, "Counted.");
  EXPECT_EQ(first.input_count, 1);
  EXPECT_EQ(first.own_fields,
            (std::vector<std::pair<std::string, std::string>>{{"pages", "12"}}));
  const state::ActivityRecord& second = records->at(1);
  EXPECT_EQ(second.title, "Counting pages");
  EXPECT_EQ(second.error_summary, "No pages.");
  EXPECT_EQ(second.own_fields, (std::vector<std::pair<std::string, std::string>>{{"pages", "0"}}));
  const std::string file =
      testing::read_file(sandbox_.data_dir() / "activity" / "activity-log-v1.tsv");
  // The raw file is checked too, because a field written and read wrongly in the same way would
  // still match after reading.
  EXPECT_NE(file.find("\tCount Pages\tCounted.\t"), std::string::npos) << file;
  // Nothing stands between the two tabs because a success has no error summary. The tool's own
  // field closes the line as name=value.
  EXPECT_NE(file.find("\tOpen folder\t\tpages=12\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\tOpen folder\tNo pages.\tpages=0\n"), std::string::npos) << file;
}

TEST_F(JobManagerTest, DurationIsTheRealElapsedSeconds) {
  ASSERT_TRUE(call("start_job", request_json("test_slow")).ok());
  wait_for_completions(1);
  const state::ActivityRecord record = last_activity();
  const std::int64_t started = std::stoll(record.started_at);
  const std::int64_t completed = std::stoll(record.completed_at);
  // The duration is the difference of the two recorded whole seconds, not the elapsed time
  // rounded: a run from 10.95 to 13.05 records 13 - 10 = 3, though 2.1 seconds passed.
  EXPECT_EQ(record.duration_seconds, completed - started);
  EXPECT_GE(record.duration_seconds, 2);
}

TEST_F(JobManagerTest, AnswersWithoutAStoredJob) {
  // With nothing stored a cancel is an error, while reading and clearing answer null. An ended job
  // that is still stored is different: cancelling it succeeds.
  auto cancel = call("cancel_job");
  ASSERT_FALSE(cancel.ok());
  EXPECT_EQ(cancel.error(), "No active job to cancel.");
  auto state = call("get_job_state");
  ASSERT_TRUE(state.ok());
  EXPECT_TRUE(state->is_null());
  auto clear = call("clear_job");
  ASSERT_TRUE(clear.ok());
  EXPECT_TRUE(clear->is_null());

  auto missing = call("start_job", Json::object());
  ASSERT_FALSE(missing.ok());
  // Only the name of the missing argument is fixed here; the rest of the wording may change.
  EXPECT_NE(missing.error().find("`request`"), std::string::npos);
  EXPECT_TRUE(call("get_job_state")->is_null());

  // The request sent below is well formed, so the missing state is the one thing left to refuse.
  const commands::CommandContext no_state{.app = &app_, .state = nullptr};
  for (const char* command : {"start_job", "cancel_job", "get_job_state", "clear_job"}) {
    SCOPED_TRACE(command);
    auto answer = app::invoke_command(no_state, command, request_json("test_progress"));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "The job manager is not available.");
  }
}

TEST_F(JobManagerTest, UnusableLockRefusesEveryCommandButProgressStillReachesThePage) {
  // A holder that fails inside the lock leaves it unusable.
  EXPECT_THROW(with_job_lock(*state_.slot(),
                             [](std::optional<JobRecord>&) { throw std::runtime_error("x"); }),
               std::runtime_error);
  for (const char* command : {"start_job", "cancel_job", "get_job_state", "clear_job"}) {
    SCOPED_TRACE(command);
    auto answer = call(command, request_json("test_progress"));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Job manager lock failed.");
  }
  // The event goes out although the snapshot cannot be stored. No job was started and "pdf_split"
  // is not among the fake tools: the id is simply passed on to the page.
  report_job_progress(*state_.slot(), &app_, "pdf_split", progress_at("Splitting", 0.3F));
  EXPECT_EQ(app_.event_names(), std::vector<std::string>{"job-progress"});
}

TEST_F(JobManagerTest, ExceptionInsideTheLockLeavesItUnusable) {
  // The exception must also reach the caller of with_job_lock; if it were swallowed, this check
  // would fail.
  EXPECT_THROW(with_job_lock(*state_.slot(),
                             [](std::optional<JobRecord>&) { throw std::runtime_error("x"); }),
               std::runtime_error);
  auto answer = call("get_job_state");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Job manager lock failed.");
}

TEST_F(JobManagerTest, ThreadThatCannotStartLeavesNoJob) {
  // std::thread throws this same type when the system cannot give it a thread.
  state_.set_thread_starter([](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  auto answer = call("start_job", request_json("test_progress"));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Could not start the job. Try again.");
  // The job must not stay stored as running, or every later start would be refused. The start
  // below shows that the same state still takes a job.
  EXPECT_TRUE(call("get_job_state")->is_null());

  defer_threads();
  EXPECT_TRUE(call("start_job", request_json("test_progress")).ok());
  pending_.back()();
}

TEST_F(JobManagerTest, ProgressAfterClearIsEmittedButNotStored) {
  defer_threads();
  g_chosen_result = failed_run_result("x");
  ASSERT_TRUE(call("start_job", request_json("test_chosen")).ok());
  pending_.back()();
  // The job has ended, so this clear really empties the slot, unlike a clear during a run.
  ASSERT_TRUE(call("clear_job").ok());
  JobProgress late = progress_at("Late", 0.9F);
  late.total_files = 3;
  // A report that arrives after the clear must not bring the job back: the slot stays null, while
  // the page still receives the event with its fields and the state "running".
  report_job_progress(*state_.slot(), &app_, "test_chosen", late);
  EXPECT_TRUE(call("get_job_state")->is_null());
  const Json payload = app_.events().back().payload;
  EXPECT_EQ(payload["message"], "Late");
  EXPECT_EQ(payload["total_files"], 3);
  EXPECT_EQ(payload["state"], "running");
}

// A path text holding a NUL names, to the system, the text before it: the picked file itself
// in the case below. Every tool's start_job refuses it before any job exists.
TEST(StartJobPathsTest, PathNoFileCanHaveIsRefusedBeforeAnyJobInEveryTool) {
  testing::SandboxedApp sandbox;
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", "%PDF-1.4 the user's file");
  // Added as a single character, the NUL becomes part of the string. At the start of the literal
  // ".txt" it would end that text at once, and nothing would be appended.
  const std::string nul_path = (dir / "a.pdf").string() + '\0' + ".txt";
  testing::RecordingAppHandle app;
  JobManagerState state(tools::tool_table());
  int threads_started = 0;
  // Counts the start and drops the work, so no real tool touches the file even if a request gets
  // through.
  state.set_thread_starter([&](std::function<void()>) { ++threads_started; });
  const commands::CommandContext context{.app = &app, .state = &state};
  // Going through the table itself, for real and dry runs alike, covers a tool added later without
  // a change here.
  for (const ToolEntry& tool : state.tools()) {
    SCOPED_TRACE(std::string(tool.id));
    for (const bool dry_run : {false, true}) {
      const Json request = {{"request",
                             {{"tool_id", tool.id},
                              {"inputs", {nul_path}},
                              {"urls", Json::array()},
                              {"dry_run", dry_run},
                              {"options", {{"destination_suffix", ""}}}}}};
      auto started = app::invoke_command(context, "start_job", request);
      ASSERT_FALSE(started.ok()) << started->dump();
      // A tool may bring its own wording. In either case each "{}" is replaced by the whole path,
      // NUL included.
      const std::string wording =
          tool.unusable_input_text.empty()
              ? "'{}' cannot be used as a path: it holds a character no file name can have."
              : std::string(tool.unusable_input_text);
      EXPECT_EQ(started.error(), text::replace_all(wording, "{}", nul_path));
    }
  }
  EXPECT_EQ(threads_started, 0);
  EXPECT_TRUE(app.events().empty());
  auto stored = app::invoke_command(context, "get_job_state", Json::object());
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(stored->is_null());
  // The folder must hold nothing new, and the file that the text before the NUL names must keep
  // its content.
  EXPECT_EQ(testing::file_names_in(dir.path()), std::vector<std::string>{"a.pdf"});
  EXPECT_EQ(testing::read_file(dir / "a.pdf"), "%PDF-1.4 the user's file");
}

TEST(JobNamesTest, UnixTimeText) {
  using std::chrono::system_clock;
  struct Case {
    const char* name;
    system_clock::time_point input;
    std::string expected;
  };
  // A time before 1970 is held at zero: 24 hours earlier would be -86400, yet "0" is expected.
  // Milliseconds are cut, not rounded: 1700000000999 ms is 1700000000.999 s and gives 1700000000.
  const Case cases[] = {
      {.name = "epoch", .input = system_clock::time_point{}, .expected = "0"},
      {.name = "before 1970", .input = system_clock::time_point{} - std::chrono::hours(24),
       .expected = "0"},
      {.name = "fraction dropped",
       .input = system_clock::time_point{} + std::chrono::milliseconds(1700000000999),
       .expected = "1700000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unix_time_text(c.input), c.expected);
  }
}

}  // namespace
}  // namespace corvanthel::jobs
