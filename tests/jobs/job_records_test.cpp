// JSON forms of run results and snapshots, and the shared result constructors.
#include "core/jobs/job_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/jobs/tool_entry.hpp"
#include "core/tools/tool_table.hpp"

namespace corvanthel::jobs {
namespace {

// The keys every result starts with; the payload keys of the tool list follow them.
const char* const kRunResultKeys[] = {
    "ok",           "cancelled",           "message",           "summary",
    "output_path",  "output_count",        "bytes_before",      "bytes_after",
    "files_discovered", "file_names",      "file_bytes_before", "file_bytes_after",
    "file_notes", "pending_input_paths", "pending_input_names", "pending_input_bytes", "skipped_file_names",
    "skipped_file_reasons", "output_root",  "pending_urls",        "resume_url_index",
    "read_options", "ignored_options", "ignored_options_text",
};

// The payload keys of the built-in tools, which every result the window sees ends with.
ResultPayloadKeys payload_keys() {
  // Static so that the keys are gathered once and outlive the call. result_keys() takes begin and
  // end from two separate calls, which works only if both belong to the same storage.
  static const std::vector<std::string_view> keys = result_payload_keys(tools::tool_table());
  return keys;
}

// The expected key order of a whole result: the fixed keys first, then the payload keys in the
// order of the tool table.
std::vector<std::string> result_keys() {
  std::vector<std::string> keys(std::begin(kRunResultKeys), std::end(kRunResultKeys));
  keys.insert(keys.end(), payload_keys().begin(), payload_keys().end());
  return keys;
}

// Walks the object in its own order and does not sort, so comparing two key lists also checks the
// order in which the keys were written.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) {
    keys.push_back(item.key());
  }
  return keys;
}

// Both constructors put their one text into message as well as summary and leave the rest at its
// start value. They differ only in the cancelled flag; ok is false for both.
TEST(RunResultTest, SharedConstructorsWriteEveryKeyInOrder) {
  struct Case {
    const char* name;
    RunResult result;
    std::string expected;
  };
  // Each piece begins with a comma because it follows the last fixed key. For two keys a and b the
  // text is ,"a":null,"b":null.
  std::string null_payloads;
  for (const std::string_view key : payload_keys()) {
    null_payloads += ",\"" + std::string(key) + "\":null";
  }
  // Everything after the summary, up to the closing brace, is the same for both cases. A new
  // result key has to be added here and to kRunResultKeys at the same position.
  const std::string empty_tail =
      R"("output_path":"","output_count":0,"bytes_before":0,"bytes_after":0,"files_discovered":0,)"
      R"("file_names":[],"file_bytes_before":[],"file_bytes_after":[],"file_notes":[],"pending_input_paths":[],)"
      R"("pending_input_names":[],"pending_input_bytes":[],"skipped_file_names":[],)"
      R"("skipped_file_reasons":[],"output_root":"","pending_urls":[],"resume_url_index":0,)"
      R"("read_options":[],"ignored_options":[],"ignored_options_text":"")" + null_payloads + "}";
  const Case cases[] = {
      {.name = "failed, one letter",
       .result = failed_run_result("x"),
       .expected = R"({"ok":false,"cancelled":false,"message":"x","summary":"x",)" + empty_tail},
      {.name = "cancelled",
       .result = cancelled_run_result("Job cancelled."),
       .expected = R"({"ok":false,"cancelled":true,"message":"Job cancelled.",)"
                   R"("summary":"Job cancelled.",)" + empty_tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json json = run_result_json(c.result, payload_keys());
    EXPECT_EQ(json.dump(), c.expected);
    EXPECT_EQ(keys_of(json), result_keys());
  }
}

// Uses values that a careless conversion would change: a negative count, the largest 64-bit
// number, names out of alphabetical order and an option with nothing sent.
TEST(RunResultTest, FilledResultKeepsListsAndPayloadObjects) {
  RunResult result;
  result.ok = true;
  result.output_count = -1;
  // A detour through a double would round this to 9223372036854775808, so the dumped digits below
  // show that it stays an integer.
  result.bytes_before = std::numeric_limits<std::int64_t>::max();
  result.file_names = {"b.pdf", "a.pdf"};
  result.file_bytes_before = {10, 20};
  result.read_options = {{.key = "quality", .sent = std::nullopt, .value = "high"},
                         {.key = "output_dir", .sent = "/o", .value = "/o"}};
  result.ignored_options = {"qualty", "zoom"};
  // The last key receives the payload and the first must stay null, which needs two different
  // keys.
  ASSERT_GE(payload_keys().size(), 2U);
  // The inner pair is read as key and value, which makes this the object {"total":3} and not an
  // array.
  result.payload = Json{{"total", 3}};
  result.payload_key = payload_keys().back();
  const Json json = run_result_json(result, payload_keys());
  EXPECT_EQ(json["output_count"], -1);
  EXPECT_EQ(json["bytes_before"].dump(), "9223372036854775807");
  EXPECT_EQ(json["file_names"].dump(), R"(["b.pdf","a.pdf"])");
  EXPECT_EQ(json["file_bytes_before"].dump(), "[10,20]");
  EXPECT_EQ(json["read_options"].dump(),
            R"([{"key":"quality","sent":null,"value":"high"},)"
            R"({"key":"output_dir","sent":"/o","value":"/o"}])");
  EXPECT_EQ(json["ignored_options"].dump(), R"(["qualty","zoom"])");
  // Not set by the test: the sentence is built from ignored_options, joined with commas in the
  // order given.
  EXPECT_EQ(json["ignored_options_text"], "Ignored options not used by this tool: qualty, zoom.");
  EXPECT_EQ(json[payload_keys().back()].dump(), R"({"total":3})");
  EXPECT_TRUE(json[payload_keys().front()].is_null());
  EXPECT_EQ(keys_of(json), result_keys());
}

// Pins the exact text, because key order, number form and left-out keys are all part of it. A
// count that was never set leaves no key, while a count of 0 is written.
TEST(JobSnapshotTest, KeysAndNumberForms) {
  struct Case {
    const char* name;
    JobSnapshot snapshot;
    std::string expected;
  };
  JobProgress all = progress_at("Working", 0.5F);
  all.completed_files = 0;
  all.total_files = 4;
  all.current_file = "a.pdf";
  all.current_file_progress = 0.25F;
  all.bytes_saved = -12;
  // JSON has no form for NaN or infinity, so both become null. The key of the file progress still
  // appears, since a value was set.
  JobProgress nan_file = progress_at("m", std::nanf(""));
  nan_file.current_file_progress = std::numeric_limits<float>::infinity();
  // The 0.05 case guards the float form: 0.05F widened to a double would print as
  // 0.05000000074505806. A whole number keeps its decimal, as in 0.0.
  const Case cases[] = {
      {.name = "start values, no optional keys",
       .snapshot = {.tool_id = "pdf_split", .state = "running",
                    .progress = progress_at("Starting...", 0.0F), .result = std::nullopt},
       .expected = R"({"tool_id":"pdf_split","state":"running","progress":0.0,)"
                   R"("message":"Starting...","result":null})"},
      {.name = "first report at 0.05",
       .snapshot = {.tool_id = "t", .state = "running",
                    .progress = progress_at("Preparing job...", 0.05F), .result = std::nullopt},
       .expected = R"({"tool_id":"t","state":"running","progress":0.05,)"
                   R"("message":"Preparing job...","result":null})"},
      {.name = "every optional key, zero count kept, fixed order",
       .snapshot = {.tool_id = "t", .state = "running", .progress = all, .result = std::nullopt},
       .expected = R"({"tool_id":"t","state":"running","progress":0.5,"message":"Working",)"
                   R"("completed_files":0,"total_files":4,"current_file":"a.pdf",)"
                   R"("bytes_saved":-12,"current_file_progress":0.25,"result":null})"},
      {.name = "not finite floats are null",
       .snapshot = {.tool_id = "t", .state = "failed", .progress = nan_file,
                    .result = std::nullopt},
       .expected = R"({"tool_id":"t","state":"failed","progress":null,"message":"m",)"
                   R"("current_file_progress":null,"result":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(snapshot_json(c.snapshot, payload_keys()).dump(), c.expected);
    // running_snapshot_text receives no state and no result; it writes "running" and null itself,
    // so only running cases can be compared with it.
    if (c.snapshot.state == "running") {
      EXPECT_EQ(running_snapshot_text(c.snapshot.tool_id, c.snapshot.progress), c.expected);
    }
  }
}

// The text written straight from a progress report is the Json dump of its snapshot, for the
// texts and numbers reports carry; bytes that are no UTF-8 become U+FFFD.
TEST(JobSnapshotTest, RunningTextIsTheSnapshotsDump) {
  // The text with the null byte states its length, 18 bytes, or it would end after "nul ". Editing
  // that text means counting again.
  const std::string odd_texts[] = {
      "",
      "Comparing files (1/189059)...",
      "quote \" and backslash \\ in /a/b\\c",
      "tab\tline\nfeed\rback\bform\f",
      std::string("nul \0 unit \x1f del \x7f", 18),
      "naïve – 日本語 😀",
  };
  for (const std::string& text : odd_texts) {
    SCOPED_TRACE(text);
    JobProgress update = progress_at(text, 0.35F);
    // The same text goes into both text fields, so the escaping of each is compared with the dump.
    update.current_file = text;
    const JobSnapshot snapshot{.tool_id = "duplicate_file_finder", .state = "running",
                               .progress = update, .result = std::nullopt};
    EXPECT_EQ(running_snapshot_text(snapshot.tool_id, update),
              snapshot_json(snapshot, payload_keys()).dump());
  }
  // Every fraction of a scan's reports, and the counters at their ends.
  for (const std::uint32_t n : {1U, 3U, 7U, 1000U, 189059U}) {
    // Up to 996 files the step is 1 and every i is taken. For 189059 it is 1 + 189 = 190, which
    // keeps the loop to 996 rounds.
    for (std::uint32_t i = 0; i < n; i += 1 + n / 997) {
      // Both sides are cast before dividing, as whole numbers would give 0 for every i below n.
      const float done = static_cast<float>(i) / static_cast<float>(n);
      JobProgress update = progress_at("m", 0.35F + 0.45F * done);
      update.completed_files = i + 1;
      update.total_files = n;
      update.current_file_progress = done;
      // The smallest 64-bit number has no positive counterpart, so a writer that only flips the
      // sign before printing digits would overflow on it.
      update.bytes_saved = i % 2 == 0 ? std::numeric_limits<std::int64_t>::min() : std::int64_t{i};
      const JobSnapshot snapshot{.tool_id = "t", .state = "running", .progress = update,
                                 .result = std::nullopt};
      // Stops at the first difference, and the streamed i/n names the fraction that caused it.
      ASSERT_EQ(running_snapshot_text("t", update),
                snapshot_json(snapshot, payload_keys()).dump())
          << i << "/" << n;
    }
  }
  // The byte ff never occurs in UTF-8, and c3 opens a two-byte character that the end of the text
  // cuts off. Each is replaced by one U+FFFD, the bytes ef bf bd.
  JobProgress bad = progress_at("a\xff", 0.5F);
  bad.current_file = "b\xc3";
  // Compared with a written-out text, since a Json dump by default throws on bytes that are not
  // UTF-8.
  EXPECT_EQ(running_snapshot_text("t", bad),
            "{\"tool_id\":\"t\",\"state\":\"running\",\"progress\":0.5,"
            "\"message\":\"a\xef\xbf\xbd\",\"current_file\":\"b\xef\xbf\xbd\",\"result\":null}");
}

// A failed result inside a "finished" snapshot shows that the state is written as given and not
// worked out from the result.
TEST(JobSnapshotTest, EndValuesWriteOneAndTheResult) {
  const JobSnapshot snapshot{.tool_id = "t", .state = "finished",
                             .progress = progress_at("Done", 1.0F),
                             .result = failed_run_result("Done")};
  const Json json = snapshot_json(snapshot, payload_keys());
  // Full progress must stay a decimal, "1.0" and not "1", which comparing the numbers alone would
  // not notice.
  EXPECT_EQ(json["progress"].dump(), "1.0");
  // The nested result has the same form as one written alone, payload keys included, so a reader
  // needs to know just one shape.
  EXPECT_EQ(json["result"], run_result_json(failed_run_result("Done"), payload_keys()));
  EXPECT_EQ(keys_of(json),
            (std::vector<std::string>{"tool_id", "state", "progress", "message", "result"}));
}

}  // namespace
}  // namespace corvanthel::jobs
