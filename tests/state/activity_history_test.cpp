// The activity history file: its line form, the forgiving reader, the 500 limit, the summary
// and appends from several threads at once.
#include "core/state/activity_history.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>

#include <sys/stat.h>

#include "core/jobs/activity_summary.hpp"
#include "core/jobs/job_manager.hpp"
#include "core/text.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::state {
namespace {

using commands::CommandArgs;

// A line of the sixteen fields: version, id, tool, status, title, detail, start, end, duration,
// input count, output count, bytes before, bytes after, action path, action label and error
// summary. The closing tab matters: it opens the sixteenth field, which is empty, so cutting that
// one character leaves fifteen fields. There is no line end, so a test can append to the last
// field or add a seventeenth.
const char* const kGoodLine =
    "1\tjob-1\tpdf_merge\tsuccess\tCombine PDFs\tdone\t100\t101\t1\t2\t1\t300\t200\t/out\t"
    "Open folder\t";

// The kinds of the built-in tools, as the program reads the file with.
ActivityKinds kinds() {
  // The static table is built on the first call and lives until the process ends, so the result
  // stays usable even if it only refers to the table. Its initialization is also thread-safe,
  // which the test appending from two threads needs.
  static const std::vector<ActivityKind> kinds = jobs::activity_kinds(tools::tool_table());
  return kinds;
}

// The built-in tools' kind with this file word.
ActivityKind kind(std::string_view file_text) {
  for (const ActivityKind& known : kinds()) {
    if (known.file_text == file_text) {
      return known;
    }
  }
  // A fatal assertion cannot be used in a function that returns a value, so a misspelt word is
  // recorded as a failure and the caller goes on with the unknown kind.
  ADD_FAILURE() << "no tool's kind is written '" << file_text << "'";
  return kUnknownActivityKind;
}

// The summary command as the window calls it, with the built-in tools.
Result<Json> summary_command() {
  // The command gets a pointer to this state, so the state must live until the call below has
  // returned.
  jobs::JobManagerState jobs(tools::tool_table());
  return jobs::get_activity_summary_command({.state = &jobs},
                                            CommandArgs("get_activity_summary", {}));
}

// The number goes into both the id and the input count, so a record can be told apart by either.
// What is not set here keeps its default: number 3 is written with status "success", empty texts
// and zero for the duration, the output count and both byte counts.
ActivityRecord record_numbered(int number) {
  ActivityRecord record;
  record.id = "job-" + std::to_string(number);
  record.tool = kind("pdf_split");
  record.title = "Split PDFs";
  record.input_count = number;
  record.action_label = "Open folder";
  return record;
}

// Tests write this file directly to set up a history and read it back to check bytes, so the path
// must be the one the append and read functions use inside the sandbox.
std::filesystem::path log_path(const testing::SandboxedApp& sandbox) {
  return sandbox.data_dir() / "activity" / "activity-log-v1.tsv";
}

// Counts line ends rather than lines, so a last line without one would not be counted. Written
// records each end in one, which makes the two counts equal.
std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ActivityHistoryTest, LinesThatReadAndLinesThatAreSkipped) {
  struct Case {
    const char* name;
    std::string line;
    bool expected_read;
  };
  const std::string good = kGoodLine;
  // Each case changes one thing in the good line. The replaced pieces include neighbouring fields,
  // such as "\t101\t1\t", so that just the duration changes and not another field that also holds
  // 1. The input count 2147483648 is one more than a signed 32-bit number holds, while
  // 9223372036854775807 is the largest signed 64-bit number and still reads.
  const Case cases[] = {
      {.name = "sixteen fields", .line = good, .expected_read = true},
      {.name = "seventeen fields", .line = good + "\textra", .expected_read = true},
      {.name = "fifteen fields", .line = good.substr(0, good.size() - 1), .expected_read = false},
      {.name = "version 2", .line = "2" + good.substr(1), .expected_read = false},
      {.name = "version +1 reads", .line = "+1" + good.substr(1), .expected_read = true},
      {.name = "comment", .line = "#" + good, .expected_read = false},
      {.name = "semicolon comment", .line = ";" + good, .expected_read = false},
      {.name = "empty", .line = "", .expected_read = false},
      {.name = "trailing carriage returns", .line = good + "\r\r", .expected_read = true},
      {.name = "fractional duration",
       .line = text::replace_all(good, "\t101\t1\t", "\t101\t1.5\t"), .expected_read = false},
      {.name = "spaced number",
       .line = text::replace_all(good, "\t101\t1\t", "\t101\t 1\t"), .expected_read = false},
      {.name = "sign only", .line = text::replace_all(good, "\t101\t1\t", "\t101\t-\t"),
       .expected_read = false},
      {.name = "input count beyond 32 bits",
       .line = text::replace_all(good, "\t1\t2\t1\t", "\t1\t2147483648\t1\t"),
       .expected_read = false},
      {.name = "bytes at the 64-bit limit",
       .line = text::replace_all(good, "\t300\t", "\t9223372036854775807\t"),
       .expected_read = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActivityRecord record;
    // Just the verdict is compared here; what ends up in the record is checked by the tests below.
    EXPECT_EQ(parse_activity_line(c.line, kinds(), record), c.expected_read);
  }
}

TEST(ActivityHistoryTest, KindAndStatusTextsReadByExactMatch) {
  struct Case {
    const char* name;
    std::string tool;
    std::string status;
    ActivityKind expected_tool;
    ActivityStatus expected_status;
  };
  // An unknown word does not cost the whole line. The tool falls back to the unknown kind and the
  // status to Success, so "FAILED" in capitals reads as a success. Matching is by the word written
  // in the file: "audio_edit" is refused although "audio_edit_files" is known.
  const Case cases[] = {
      {.name = "file texts", .tool = "audio_edit_files", .status = "failed",
       .expected_tool = kind("audio_edit_files"), .expected_status = ActivityStatus::Failed},
      {.name = "job id is not a file text", .tool = "audio_edit", .status = "cancelled",
       .expected_tool = kUnknownActivityKind, .expected_status = ActivityStatus::Cancelled},
      {.name = "temp cleaner", .tool = "temp_files_cleaner", .status = "success",
       .expected_tool = kUnknownActivityKind, .expected_status = ActivityStatus::Success},
      {.name = "kind names", .tool = "PdfMerge", .status = "FAILED",
       .expected_tool = kUnknownActivityKind, .expected_status = ActivityStatus::Success},
      {.name = "empty status", .tool = "cleanup_disk", .status = "",
       .expected_tool = kind("cleanup_disk"), .expected_status = ActivityStatus::Success},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tool and status take the third and fourth fields, and the fixed rest brings the line to
    // sixteen, so a failure to read can only come from those two words.
    const std::string line = "1\tid\t" + c.tool + "\t" + c.status +
                             "\tt\td\t1\t2\t1\t0\t0\t0\t0\t\tOpen folder\t";
    ActivityRecord record;
    ASSERT_TRUE(parse_activity_line(line, kinds(), record));
    EXPECT_EQ(record.tool, c.expected_tool);
    EXPECT_EQ(record.status, c.expected_status);
  }
}

TEST(ActivityHistoryTest, FirstAppendCreatesTheFileAndCleansTexts) {
  testing::SandboxedApp sandbox;
  // A history file that does not exist yet is an empty history and not an error, so a first start
  // shows zeros and an empty list.
  auto empty = activity_summary(10, kinds());
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(to_json(empty.value()).dump(),
            R"({"stats":{"successful_runs":0,"failed_runs":0,"files_processed":0,)"
            R"("bytes_saved":0},"recent_records":[]})");

  ActivityRecord record = record_numbered(1);
  // Tabs separate fields and line feeds separate records, so either one inside a title would break
  // the line apart. Both become spaces, giving "A B C\r". The carriage return stays, because the
  // title is not the last field.
  record.title = "A\tB\nC\r";
  record.duration_seconds = -3;
  record.status = ActivityStatus::Failed;
  ASSERT_TRUE(append_activity_record(record, kinds()).ok());
  EXPECT_EQ(testing::read_file(log_path(sandbox)),
            "1\tjob-1\tpdf_split\tfailed\tA B C\r\t\t\t\t-3\t1\t0\t0\t0\t\tOpen folder\t\n");
  auto records = read_activity_records(kinds());
  ASSERT_TRUE(records.ok());
  ASSERT_EQ(records->size(), 1U);
  EXPECT_EQ(records->at(0).title, "A B C\r");
  // The JSON uses other words than the file: "PdfSplit" and "Failed" here, "pdf_split" and
  // "failed" there. The negative duration passes through both unchanged.
  EXPECT_EQ(to_json(records->at(0)).dump(),
            R"({"version":1,"id":"job-1","tool":"PdfSplit","status":"Failed","title":"A B C\r",)"
            R"("detail":"","started_at":"","completed_at":"","duration_seconds":-3,)"
            R"("input_count":1,"output_count":0,"bytes_before":0,"bytes_after":0,)"
            R"("action_path":"","action_label":"Open folder","error_summary":""})");
}

TEST(ActivityHistoryTest, AppendRewritesOnlyTheLinesThatRead) {
  testing::SandboxedApp sandbox;
  const std::string good = kGoodLine;
  // Four lines go in: a comment, a good line with a seventeenth field and a carriage return, a
  // line of version 2, and one whose tool word is unknown. The append drops the first and third
  // for good, since it writes back what it could read.
  testing::write_file(log_path(sandbox), "# comment\n" + good + "\textra\r\n" +
                                             "2" + good.substr(1) + "\n" +
                                             text::replace_all(good, "pdf_merge", "PdfMerge") +
                                             "\n");
  ASSERT_TRUE(append_activity_record(record_numbered(7), kinds()).ok());
  const std::string expected_first = good + "\n";
  // The unknown tool word is not preserved: "PdfMerge" was read as the unknown kind and is written
  // back as "unknown".
  const std::string expected_second = text::replace_all(good, "pdf_merge", "unknown") + "\n";
  EXPECT_EQ(testing::read_file(log_path(sandbox)),
            expected_first + expected_second + activity_record_line(record_numbered(7)));
}

TEST(ActivityHistoryTest, KeepsTheNewest500) {
  testing::SandboxedApp sandbox;
  std::string text;
  for (int i = 1; i <= 500; ++i) {
    text += activity_record_line(record_numbered(i));
  }
  // The full history is written in one go, so the single append below is the one step that can
  // push it over the limit.
  testing::write_file(log_path(sandbox), text);
  ASSERT_TRUE(append_activity_record(record_numbered(501), kinds()).ok());
  auto records = read_activity_records(kinds());
  ASSERT_TRUE(records.ok());
  ASSERT_EQ(records->size(), 500U);
  // With 501 records the oldest, job-1, falls out, and the order stays oldest first.
  EXPECT_EQ(records->front().id, "job-2");
  EXPECT_EQ(records->back().id, "job-501");
  // The file itself must be trimmed as well. A reader that merely returned the last 500 would
  // satisfy the checks above while the file kept growing.
  EXPECT_EQ(line_count(testing::read_file(log_path(sandbox))), 500U);
}

TEST(ActivityHistoryTest, RewrittenLinesReadBackAsTheyWereRead) {
  struct Case {
    const char* name;
    std::string line;
    std::string expected_error_summary;  // after one write and read
    std::string expected_title;
  };
  // A carriage return at the very end of a line is written as a space, while one inside a field or
  // at the end of an earlier field is kept. In the second case the last field reads as "a\rb\r\r"
  // and is written as "a\rb  ". Without this the record would change with every rewrite of the
  // file.
  const Case cases[] = {
      {.name = "fuzz-found: a carriage return ends the last field before a 17th",
       .line = "1\t\t\t\t\t\t\t\t5\t2\t2\t1\t5\t\t\t\r\t",
       .expected_error_summary = " "},
      {.name = "carriage returns inside and at the end of the last field",
       .line = std::string(kGoodLine) + "a\rb\r\r\tignored",
       .expected_error_summary = "a\rb  ",
       .expected_title = "Combine PDFs"},
      {.name = "other fields keep a trailing carriage return",
       .line = "1\tjob-1\tpdf_merge\tsuccess\tt\r\tdone\t100\t101\t1\t2\t1\t300\t200\t/out\t"
               "Open folder\terr",
       .expected_error_summary = "err",
       .expected_title = "t\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActivityRecord first;
    ASSERT_TRUE(parse_activity_line(c.line, kinds(), first));
    const std::string written = activity_record_line(first);
    ActivityRecord second;
    ASSERT_TRUE(parse_activity_line(written, kinds(), second));
    EXPECT_EQ(second.error_summary, c.expected_error_summary);
    EXPECT_EQ(second.title, c.expected_title);
    // The first write may tidy the text, but from then on the line must be stable: writing what
    // was read gives the same bytes.
    EXPECT_EQ(activity_record_line(second), written);
  }
}

// A tool's own fields follow the sixteen every record has, as "name=value", and survive a
// rewrite of the file; a record without any is written as before.
TEST(ActivityHistoryTest, OwnFieldsFollowTheOthersAndReadBack) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    Fields own_fields;
    std::string error_summary;
    // The fifteenth field's closing tab belongs to the head, so this begins with the error
    // summary. When that is empty, the tail begins with the tab before the first own field.
    std::string expected_tail;  // the line after its fifteenth field
    Fields expected_read;
  };
  // The name ends at the first "=", so "mode=a=b" gives the value "a=b". In the third case the
  // error summary keeps its carriage return, since it no longer ends the line, and the last value
  // "z\r" becomes "z " in its place.
  const Case cases[] = {
      {.name = "none", .error_summary = "err\r", .expected_tail = "err \n"},
      {.name = "two in their order",
       .own_fields = {{"pages", "12"}, {"mode", "a=b"}},
       .expected_tail = "\tpages=12\tmode=a=b\n",
       .expected_read = {{"pages", "12"}, {"mode", "a=b"}}},
      {.name = "tabs and line ends in them, a carriage return before the last",
       .own_fields = {{"n\tm", "x\ny\r"}, {"last", "z\r"}},
       .error_summary = "err\r",
       .expected_tail = "err\r\tn m=x y\r\tlast=z \n",
       .expected_read = {{"n m", "x y\r"}, {"last", "z "}}},
      {.name = "an empty value", .own_fields = {{"note", ""}}, .expected_tail = "\tnote=\n",
       .expected_read = {{"note", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActivityRecord record = record_numbered(3);
    record.error_summary = c.error_summary;
    record.own_fields = c.own_fields;
    const std::string line = activity_record_line(record);
    const std::string head = "1\tjob-3\tpdf_split\tsuccess\tSplit PDFs\t\t\t\t0\t3\t0\t0\t0\t\t"
                             "Open folder\t";
    // This check must be fatal: taking the tail of a line shorter than the head would throw.
    ASSERT_EQ(line.substr(0, head.size()), head);
    EXPECT_EQ(line.substr(head.size()), c.expected_tail);
    ActivityRecord read;
    ASSERT_TRUE(parse_activity_line(line, kinds(), read));
    EXPECT_EQ(read.own_fields, c.expected_read);
    EXPECT_EQ(activity_record_line(read), line);
  }

  testing::SandboxedApp sandbox;
  ActivityRecord own = record_numbered(1);
  own.own_fields = {{"pages", "12"}};
  ASSERT_TRUE(append_activity_record(own, kinds()).ok());
  // The second append rewrites the whole file, so the first record's own fields have to survive
  // being read and written again, not just being written once.
  ASSERT_TRUE(append_activity_record(record_numbered(2), kinds()).ok());
  auto records = read_activity_records(kinds());
  ASSERT_TRUE(records.ok()) << records.error();
  ASSERT_EQ(records->size(), 2U);
  EXPECT_EQ(records->at(0).own_fields, (Fields{{"pages", "12"}}));
  const std::string json = to_json(records->at(0)).dump();
  // The closing braces in the expected text pin the own fields as the last key of the object. A
  // record without any leaves the key out, as the check on the second record shows.
  EXPECT_NE(json.find(R"("error_summary":"","own_fields":{"pages":"12"}})"), std::string::npos)
      << json;
  EXPECT_EQ(to_json(records->at(1)).dump().find("own_fields"), std::string::npos);
}

TEST(ActivityHistoryTest, AFileThatIsNoRegularFileFailsAtOnce) {
  testing::SandboxedApp sandbox;
  std::filesystem::create_directories(log_path(sandbox).parent_path());
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The history
  // code must therefore notice the file type without blocking, or this test would hang. The parent
  // folder is made first because mkfifo does not create it.
  ASSERT_EQ(::mkfifo(log_path(sandbox).c_str(), 0600), 0);
  auto summary = activity_summary(10, kinds());
  ASSERT_FALSE(summary.ok());
  EXPECT_EQ(summary.error(), "Could not read the activity history '" + log_path(sandbox).string() +
                                 "': not a regular file.");
  EXPECT_FALSE(append_activity_record(record_numbered(1), kinds()).ok());
}

TEST(ActivityHistoryTest, UnreadableFileFailsAndStaysUntouched) {
  testing::SandboxedApp sandbox;
  // The byte 0xFF cannot occur in UTF-8. It lands in the last field of an otherwise good line, so
  // the encoding is the one reason to refuse the file.
  const std::string invalid = std::string(kGoodLine) + "\xFF\n";
  testing::write_file(log_path(sandbox), invalid);
  EXPECT_FALSE(append_activity_record(record_numbered(1), kinds()).ok());
  EXPECT_FALSE(activity_summary(10, kinds()).ok());
  EXPECT_FALSE(summary_command().ok());
  // An append that took the unreadable file for an empty one would replace the user's history with
  // a single record, so the bytes must be exactly as before.
  EXPECT_EQ(testing::read_file(log_path(sandbox)), invalid);
}

TEST(ActivityHistoryTest, SpaceSavedCountsOnlyTheChoresThatSaveSpace) {
  struct Case {
    const char* name;
    ActivityKind tool;
    std::int64_t expected_saved;
  };
  // All cases shrink 100 bytes to 60, so the kind alone decides between 40 and 0. A split or a
  // conversion also ends with other sizes, but that is not space the user got back. The unknown
  // kind counts, because cleaning temporary files is recorded under it.
  const Case cases[] = {
      {.name = "Make PDFs Smaller", .tool = kind("pdf_compress"), .expected_saved = 40},
      {.name = "duplicates", .tool = kind("duplicate_file_finder"), .expected_saved = 40},
      {.name = "a clean-up action", .tool = kind("cleanup_disk"), .expected_saved = 40},
      {.name = "temporary files (no kind)", .tool = kUnknownActivityKind, .expected_saved = 40},
      {.name = "a split's parts", .tool = kind("pdf_split"), .expected_saved = 0},
      {.name = "a merge", .tool = kind("pdf_merge"), .expected_saved = 0},
      {.name = "a conversion", .tool = kind("video_convert"), .expected_saved = 0},
      {.name = "an edit", .tool = kind("video_edit_files"), .expected_saved = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A sandbox per case gives each one an empty history, so sums do not carry over.
    testing::SandboxedApp sandbox;
    ActivityRecord record = record_numbered(1);
    record.tool = c.tool;
    record.bytes_before = 100;
    record.bytes_after = 60;
    testing::write_file(log_path(sandbox), activity_record_line(record));
    auto summary = activity_summary(10, kinds());
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(summary->stats.bytes_saved, c.expected_saved);
    EXPECT_EQ(summary->stats.files_processed, 1);
  }
}

TEST(ActivityHistoryTest, SummaryCountsAndRecentRecords) {
  testing::SandboxedApp sandbox;
  struct Row {
    ActivityStatus status;
    std::int32_t input_count;
    std::int32_t output_count;
    std::int64_t bytes_before;
    std::int64_t bytes_after;
    // Rows need a kind whose savings count. The split kind set by record_numbered would leave the
    // sum of saved bytes at zero.
    ActivityKind tool = kind("pdf_compress");
  };
  const Row rows[] = {
      {ActivityStatus::Success, 3, 0, 100, 40},    // 3 files, 60 saved
      {ActivityStatus::Success, 0, 0, 100, 150},   // nothing: outputs grew
      {ActivityStatus::Success, 9, 2, 10, 10},     // 2 files
      {ActivityStatus::Cancelled, 5, 5, 100, 0},   // counts as failed only
      {ActivityStatus::Failed, 1, 0, 0, 0},
  };
  std::string text;
  // The five rows are repeated five times, so each expected sum is five times that of the table: 3
  // successes make 15, 2 other outcomes make 10, 3 + 0 + 2 files make 25, and 60 bytes make 300. A
  // success counts its outputs, or its inputs when it has no outputs.
  for (int i = 0; i < 25; ++i) {
    const Row& row = rows[i % 5];
    ActivityRecord record = record_numbered(i + 1);
    record.status = row.status;
    record.input_count = row.input_count;
    record.output_count = row.output_count;
    record.bytes_before = row.bytes_before;
    record.bytes_after = row.bytes_after;
    record.tool = row.tool;
    text += activity_record_line(record);
  }
  testing::write_file(log_path(sandbox), text);
  auto summary = activity_summary(10, kinds());
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary->stats.successful_runs, 15);
  EXPECT_EQ(summary->stats.failed_runs, 10);
  EXPECT_EQ(summary->stats.files_processed, 25);
  EXPECT_EQ(summary->stats.bytes_saved, 300);
  ASSERT_EQ(summary->recent_records.size(), 10U);
  // The ten newest of 25 records are jobs 16 to 25, still listed oldest first.
  EXPECT_EQ(summary->recent_records.front().id, "job-16");
  EXPECT_EQ(summary->recent_records.back().id, "job-25");

  // The command must give the same answer as the direct call, including the limit of ten recent
  // records.
  auto answer = summary_command();
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)["recent_records"].size(), 10U);
  EXPECT_EQ((*answer)["stats"]["bytes_saved"], 300);
}

TEST(ActivityHistoryTest, SumsSaturateInsteadOfWrapping) {
  testing::SandboxedApp sandbox;
  constexpr auto kMax64 = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMax32 = std::numeric_limits<std::int32_t>::max();
  std::string text;
  for (int i = 0; i < 2; ++i) {
    ActivityRecord record = record_numbered(i);
    record.tool = kind("pdf_compress");
    record.output_count = kMax32;
    record.bytes_before = kMax64;
    // The first record needs the largest number plus 5, which overflows within one subtraction.
    // The second adds the largest number again, which overflows the running sum. Signed overflow
    // is undefined in C++, so both steps have to be clamped.
    record.bytes_after = i == 0 ? -5 : 0;  // the first difference alone overflows
    text += activity_record_line(record);
  }
  testing::write_file(log_path(sandbox), text);
  auto summary = activity_summary(10, kinds());
  ASSERT_TRUE(summary.ok());
  // Two records of 2147483647 outputs would add up to 4294967294; the sum stops at the 32-bit
  // limit.
  EXPECT_EQ(summary->stats.files_processed, kMax32);
  EXPECT_EQ(summary->stats.bytes_saved, kMax64);
}

TEST(ActivityHistoryTest, ConcurrentAppendsLoseNoRecord) {
  testing::SandboxedApp sandbox;
  // An append reads the file, adds a record and writes it all back, so two unguarded appends could
  // each overwrite the other's record. The threads use separate id ranges, 0 to 99 and 1000 to
  // 1099.
  const auto append_many = [](int first) {
    for (int i = 0; i < 100; ++i) {
      // A fatal assertion leaves just this lambda and so ends one thread's loop; the count after
      // the joins would then be short as well.
      ASSERT_TRUE(append_activity_record(record_numbered(first + i), kinds()).ok());
    }
  };
  std::thread one(append_many, 0);
  std::thread two(append_many, 1000);
  one.join();
  two.join();
  auto records = read_activity_records(kinds());
  ASSERT_TRUE(records.ok());
  // The total of 200 stays below the limit of 500, so a missing record can only be a lost one and
  // not a trimmed one.
  EXPECT_EQ(records->size(), 200U);
}

// Two instances of the program finishing jobs at once (tests/programs/writer_peer): every
// record of both is kept.
TEST(ActivityHistoryTest, TwoInstancesAppendingAtOnceLoseNoRecord) {
  testing::SandboxedApp sandbox;
  const std::string peer = testing::shell_quoted(testing::bin_dir() / "writer_peer");
  // Both writers run in the background and the shell waits for them, so the file is complete when
  // it is read. Each prints the same word, which makes the expected output independent of who
  // finishes first. A lock held within one process would not be enough here.
  const testing::ShellRun run = testing::run_shell(peer + " append-history 40 one & " + peer +
                                                   " append-history 40 two & wait");
  EXPECT_EQ(run.output, "done\ndone\n");
  auto records = read_activity_records(kinds());
  ASSERT_TRUE(records.ok()) << records.error();
  EXPECT_EQ(records->size(), 80U);
}

}  // namespace
}  // namespace corvanthel::state
