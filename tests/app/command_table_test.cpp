// The command table's matching rule, argument readers and answers.
#include "core/app/command_table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>

#include "core/commands/blocking_pool.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::app {
namespace {

using commands::CommandArgs;
using commands::CommandContext;
using commands::CommandRow;
using commands::CommandThread;
using commands::dispatch_row;
using commands::unknown_command_text;

// Pins how a command goes from a name to an answer. The name is looked up in the table exactly,
// the arguments are read through CommandArgs, and the outcome comes back as a Result<Json>, either
// through a callback or as the return value of invoke_command. The last tests build rows of their
// own to watch dispatch_row: a serial row answers before the call returns, while a pool row may
// answer later, so wait_for blocks on a promise.
TEST(CommandTableTest, NamesAreUniqueAndEveryRowIsComplete) {
  std::set<std::string_view> names;
  for (const CommandRow& row : command_table()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_TRUE(names.insert(row.name).second) << "duplicate name";
    EXPECT_NE(row.body, nullptr);
    EXPECT_GE(row.name.size(), 7u);
    EXPECT_LE(row.name.size(), 30u);
    // A pool row needs this function because it answers for a body that throws. A serial row may
    // leave it null, as throws_now does further down, since the exception's own text becomes the
    // answer.
    if (row.thread == CommandThread::pool) {
      EXPECT_NE(row.lost_worker_answer, nullptr);
    }
  }
}

TEST(CommandTableTest, MatchingIsExactAndCaseSensitive) {
  struct Case {
    const char* name;
    bool is_known;
  };
  // Five of the misses are one slip away from a real name: a capital, a blank at either end,
  // hyphens, a dropped last letter. Together they rule out trimming, case folding and prefix
  // matching.
  const Case cases[] = {
      {"get_app_info", true},  {"get_App_info", false}, {"get_app_info ", false},
      {"get-app-info", false}, {" get_app_info", false}, {"", false},
      {"get_app_inf", false},  {"save_preferences", true},
      {"a_name_that_is_far_longer_than_any_command_in_the_table_at_all", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_command(c.name) != nullptr, c.is_known);
  }
}

TEST(CommandTableTest, UnknownNameIsLeftToTheCaller) {
  bool answered = false;
  // A false return means the callback was not called, so the caller must answer; invoke_command
  // does so with unknown_command_text.
  const bool is_known =
      dispatch_command({}, "get_App_info", Json::object(), [&](Result<Json>) { answered = true; });
  EXPECT_FALSE(is_known);
  EXPECT_FALSE(answered);
  auto answer = invoke_command({}, "get_App_info", Json::object());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), unknown_command_text("get_App_info"));
}

TEST(CommandTableTest, ArgumentErrorsComeBeforeTheBody) {
  testing::SandboxedApp sandbox;
  struct Case {
    const char* name;
    Json args;
  };
  const Case cases[] = {
      {.name = "missing key", .args = Json::object()},
      {.name = "number among the values", .args = Json::parse(R"({"values":{"a":"b","c":1}})")},
      {.name = "array instead of object", .args = Json::parse(R"({"values":["a"]})")},
      {.name = "null values", .args = Json::parse(R"({"values":null})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = invoke_command({}, "save_preferences", c.args);
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find("save_preferences"), std::string::npos);
    EXPECT_NE(answer.error().find("values"), std::string::npos);
  }
  // The body never ran: no preferences file was created.
  EXPECT_FALSE(std::filesystem::exists(sandbox.data_dir() / "preferences-v1.txt"));
}

TEST(CommandArgsTest, EachArgumentKindReadsAndRefuses) {
  const Json args = Json::parse(R"({
    "text": "a", "number": 3, "null": null,
    "list": ["x", "y"], "badList": ["x", 1],
    "map": {"k": "v"}, "badMap": {"k": true},
    "record": {"inner": 1}
  })");
  const CommandArgs reader("cmd", args);
  EXPECT_EQ(*reader.text("text"), "a");
  EXPECT_FALSE(reader.text("number").ok());
  EXPECT_FALSE(reader.text("missing").ok());
  EXPECT_FALSE(reader.text("null").ok());

  // Two layers are read here: the outer Result says whether the argument could be read, the inner
  // optional whether it was given. Missing and null both count as not given, while a number is
  // still an error.
  EXPECT_FALSE(reader.optional_text("missing")->has_value());
  EXPECT_FALSE(reader.optional_text("null")->has_value());
  EXPECT_EQ(reader.optional_text("text")->value(), "a");
  EXPECT_FALSE(reader.optional_text("number").ok());

  EXPECT_EQ(*reader.text_list("list"), (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(reader.text_list("badList").ok());
  EXPECT_FALSE(reader.text_list("text").ok());

  EXPECT_EQ(reader.text_map("map")->at("k"), "v");
  EXPECT_FALSE(reader.text_map("badMap").ok());

  auto record = reader.record("record");
  ASSERT_TRUE(record.ok());
  // The nested reader remembers where it came from, so its error names the path "record.inner" and
  // the command, not just the bare key.
  auto inner = record->text("inner");
  ASSERT_FALSE(inner.ok());
  EXPECT_NE(inner.error().find("record.inner"), std::string::npos);
  EXPECT_NE(inner.error().find("cmd"), std::string::npos);
  EXPECT_FALSE(reader.record("text").ok());
}

TEST(BlockingPoolTest, RunsSeveralWorksAtOnce) {
  commands::BlockingPool pool(4);
  std::atomic<int> running{0};
  std::promise<void> all_running;
  std::shared_future<void> release = std::promise<void>().get_future().share();
  std::promise<void> release_promise;
  release = release_promise.get_future().share();
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    pool.submit([&] {
      // Each increment returns a different number, so exactly one work sees 3 and the promise is
      // set once; a second set_value would throw.
      if (++running == 3) {
        all_running.set_value();
      }
      release.wait();
      ++done;
    });
  }
  // Three works wait on each other: only a pool running them at once gets past this.
  all_running.get_future().wait();
  release_promise.set_value();
  // The works hold references to locals declared after the pool, which are destroyed before it, so
  // the test must not end until each work has counted itself done.
  while (done.load() < 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(done.load(), 3);
}

}  // namespace
}  // namespace corvanthel::app

namespace corvanthel::app {
namespace {

Result<Json> throwing_body(const CommandContext&, const CommandArgs&) {
  throw std::runtime_error("worker lost");
}

Result<Json> text_body(const CommandContext&, const CommandArgs& args) {
  auto name = args.text("name");
  if (!name) {
    return std::move(name).take_error();
  }
  return Json(*name);
}

Result<Json> fixed_lost_answer(std::string_view failure) {
  return make_error("The check was interrupted (" + std::string(failure) + ").");
}

// Turns dispatch_row's callback into a return value by blocking until the answer arrives. The
// callback must come exactly once: without it get() waits forever, and a second call would make
// set_value throw.
Result<Json> wait_for(const CommandRow& row, const Json& args) {
  std::promise<Result<Json>> promise;
  auto future = promise.get_future();
  dispatch_row(row, {}, args, [&promise](Result<Json> result) { promise.set_value(std::move(result)); });
  return future.get();
}

TEST(DispatchRowTest, PoolRowsAnswerTheirFixedTextWhenTheWorkIsLost) {
  const CommandRow lost{"lost_work", CommandThread::pool, throwing_body, fixed_lost_answer};
  auto answer = wait_for(lost, Json::object());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "The check was interrupted (worker lost).");

  // Argument errors of a pool row are answers of the body, not lost work.
  const CommandRow reading{"reads_args", CommandThread::pool, text_body, fixed_lost_answer};
  auto missing = wait_for(reading, Json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("reads_args"), std::string::npos);
  EXPECT_EQ(*wait_for(reading, Json::parse(R"({"name":"x"})")), Json("x"));
}

TEST(DispatchRowTest, SerialRowsAnswerBeforeReturningAndTurnThrowsIntoText) {
  const CommandRow serial_row{"throws_now", CommandThread::serial, throwing_body, nullptr};
  bool answered = false;
  dispatch_row(serial_row, {}, Json::object(), [&](Result<Json> result) {
    // Set before the assertion, because a failed ASSERT inside the lambda leaves only the lambda;
    // the check after the call still tells whether the callback ran.
    answered = true;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "worker lost");
  });
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace corvanthel::app
