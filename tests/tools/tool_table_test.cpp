// The tool list: every id once, every row complete: entry points, names, inputs and words.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/app/cli_mode.hpp"
#include "core/app/command_table.hpp"
#include "core/jobs/job_manager.hpp"
#include "core/jobs/job_runner.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

TEST(ToolTableTest, IdsAreUniqueAndRowsComplete) {
  std::set<std::string> ids;
  std::set<std::string_view> kinds;
  std::set<std::string_view> payload_keys;
  // The keys of a result of no payload: a payload key among them would overwrite one.
  const Json plain = jobs::run_result_json(jobs::RunResult{}, {});
  for (const jobs::ToolEntry& entry : tool_table()) {
    SCOPED_TRACE(std::string(entry.id));
    EXPECT_TRUE(ids.insert(std::string(entry.id)).second);
    // Lower-case letters, digits and "_" only: the tests' unknown ids hold a space.
    EXPECT_FALSE(entry.id.empty());
    EXPECT_EQ(entry.id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"),
              std::string_view::npos);
    EXPECT_NE(entry.run, nullptr);
    EXPECT_NE(entry.dry_run, nullptr);
    EXPECT_FALSE(entry.display_name.empty());
    if (entry.activity_kind != state::kUnknownActivityKind) {
      const std::string_view word = entry.activity_kind.file_text;
      EXPECT_TRUE(kinds.insert(word).second) << "an activity kind used twice";
      EXPECT_NE(word, state::kUnknownActivityKind.file_text);
      // A word the history file holds as it is: no tab, no line end, no space.
      EXPECT_FALSE(word.empty());
      EXPECT_EQ(word.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos);
      EXPECT_FALSE(entry.activity_kind.json_name.empty());
    }
    if (!entry.result_key.empty()) {
      EXPECT_TRUE(payload_keys.insert(entry.result_key).second) << "a payload key used twice";
      EXPECT_FALSE(plain.contains(entry.result_key)) << "a payload key a result already has";
    }
    // A tool that takes files (not links, not folders to sweep) says which ones.
    const bool takes_files = !entry.cli_words.empty() && entry.id != "media_download";
    EXPECT_EQ(entry.input_kind.has_value(), takes_files);
    // Each of its command-line words starts this tool and no other.
    for (const jobs::CliToolWords& words : entry.cli_words) {
      SCOPED_TRACE(std::string(words.tool) + "/" + std::string(words.action));
      const std::string action = words.action.empty() ? "run" : std::string(words.action);
      const std::optional<app::CliTool> matched = app::cli_tool(tool_table(), words.tool, action);
      ASSERT_TRUE(matched.has_value());
      EXPECT_EQ(matched->tool_id, entry.id);
      EXPECT_EQ(matched->mode, words.mode);
    }
    EXPECT_EQ(entry.id_family.empty(), entry.family_refusal.empty());
    // Its own commands are the window's: the command table answers each name with its body.
    for (const commands::CommandRow& row : entry.commands) {
      SCOPED_TRACE(std::string(row.name));
      const commands::CommandRow* listed = app::find_command(row.name);
      ASSERT_NE(listed, nullptr);
      EXPECT_EQ(listed->body, row.body);
    }
  }
  EXPECT_GT(kinds.size(), 0U);
  EXPECT_TRUE(ids.contains("duplicate_file_finder"));
  EXPECT_TRUE(ids.contains("media_download"));
}

// What each tool's records and results are stored and sent as: the history file's word, the
// summary's kind name, whether they count as space saved, the result's payload key.
TEST(ToolTableTest, NamesAndActivityKindsMatchExactly) {
  struct Case {
    std::string tool_id;
    std::string display_name;
    std::string file_text;
    std::string json_name;
    bool saves_space = false;
    std::string result_key;
  };
  const Case cases[] = {
      {"pdf_compress", "Make PDFs Smaller", "pdf_compress", "PdfCompress", true},
      {"pdf_merge", "Combine PDFs", "pdf_merge", "PdfMerge"},
      {"pdf_split", "Split PDFs", "pdf_split", "PdfSplit"},
      {"pdf_password", "Lock Or Unlock PDFs", "pdf_password", "PdfPassword"},
      {"audio_convert", "Convert Audio Files", "audio_convert", "AudioConvert"},
      {"audio_edit", "Edit Audio Files", "audio_edit_files", "AudioEditFiles"},
      {"video_convert", "Convert Video Files", "video_convert", "VideoConvert"},
      {"video_merge", "Combine Videos", "video_merge", "VideoMerge"},
      {"video_from_audio", "Create Video From Audio", "video_from_audio", "VideoFromAudio"},
      {"video_edit", "Edit Video Files", "video_edit_files", "VideoEditFiles"},
      {"media_download", "Download From URLs", "media_download", "MediaDownload"},
      {"duplicate_file_finder", "Duplicate File Finder", "duplicate_file_finder",
       "DuplicateFileFinder", true, "duplicate_finder"},
      {"temp_files_cleaner", "Temporary Files Cleaner", "unknown", "Unknown", true,
       "temp_files_cleaner"},
      {"cleanup_disk", "Cleanup Disk", "cleanup_disk", "CleanupDisk", true, "cleanup_disk"},
      {"PDF_MERGE", "Corvanthel job", "unknown", "Unknown", true},
      {"Pdf_merge", "Corvanthel job", "unknown", "Unknown", true},
      {"", "Corvanthel job", "unknown", "Unknown", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool_id);
    EXPECT_EQ(jobs::tool_display_name(tool_table(), c.tool_id), c.display_name);
    const jobs::ToolEntry* entry = jobs::find_tool_entry(tool_table(), c.tool_id);
    const state::ActivityKind kind =
        entry != nullptr ? entry->activity_kind : state::kUnknownActivityKind;
    EXPECT_EQ(kind.file_text, c.file_text);
    EXPECT_EQ(kind.json_name, c.json_name);
    EXPECT_EQ(kind.saves_space, c.saves_space);
    EXPECT_EQ(entry != nullptr ? entry->result_key : "", c.result_key);
  }
}

// A dry run of a link download checks the links and the folder only.
TEST(ToolTableTest, LinkDownloadDryRunChecksLinksAndFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    std::optional<std::filesystem::path> output_dir;
    bool expected_ok;
    std::string expected_message;
    std::string expected_summary;
  };
  const Case cases[] = {
      {.name = "links: none", .urls = {}, .output_dir = "/dl", .expected_ok = false,
       .expected_message = "Add at least one URL to download.", .expected_summary = ""},
      {.name = "links: no folder", .urls = {"https://a"}, .output_dir = {}, .expected_ok = false,
       .expected_message = "Choose where to save the new files.", .expected_summary = ""},
      {.name = "links: three", .urls = {"https://a", "https://b", "https://c"},
       .output_dir = "/dl", .expected_ok = true, .expected_message = "Dry run complete.",
       .expected_summary = "Download 3 link(s)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobs::JobRequest request;
    request.tool_id = "media_download";
    request.urls = c.urls;
    request.output_dir = c.output_dir;
    jobs::JobContext context;
    context.dry_run = true;
    const jobs::RunResult result = jobs::run_job(request, context, tool_table());
    EXPECT_EQ(result.ok, c.expected_ok);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.message, c.expected_message);
    EXPECT_EQ(result.summary, c.expected_summary);
  }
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

// A finished job as the window sees it: the result ends with every tool's payload key in the
// table's order, the job's own payload under its tool's key and null under the others.
TEST(ToolTableTest, AFinishedResultHoldsItsPayloadUnderItsToolsKey) {
  namespace fs = std::filesystem;
  testing::TempDir temp;
  testing::write_file(temp.path() / "in" / "a.txt", "same");
  testing::write_file(temp.path() / "in" / "b.txt", "same");
  const Json request = {{"tool_id", "duplicate_file_finder"},
                        {"inputs", {(temp.path() / "in").string()}},
                        {"urls", Json::array()},
                        {"dry_run", false},
                        {"options", {{"action", "scan"}}}};
  const std::string command =
      "CORVANTHEL_ACTIVITY_DIR=" + testing::shell_quoted(temp.path() / "data") + " " +
      testing::shell_quoted(testing::bin_dir() / "corvanthel-invoke") + " --wait-job start_job " +
      testing::shell_quoted(Json{{"request", request}}.dump()) + " 2>/dev/null";
  const testing::ShellRun run = testing::run_shell(command);
  const Json snapshot = Json::parse(run.output, nullptr, false);
  ASSERT_TRUE(snapshot.is_object()) << run.output;
  ASSERT_EQ(snapshot["state"], "finished") << run.output;
  const Json& result = snapshot["result"];
  // The last key of a result without payloads, then every payload key of the table.
  const Json plain = jobs::run_result_json(jobs::RunResult{}, {});
  std::vector<std::string> expected_tail;
  for (const auto& item : plain.items()) {
    expected_tail = {item.key()};
  }
  for (const std::string_view key : jobs::result_payload_keys(tool_table())) {
    expected_tail.emplace_back(key);
  }
  std::vector<std::string> tail_keys;
  for (const auto& item : result.items()) {
    tail_keys.push_back(item.key());
  }
  ASSERT_GE(tail_keys.size(), expected_tail.size());
  tail_keys.erase(tail_keys.begin(), tail_keys.end() - static_cast<long>(expected_tail.size()));
  EXPECT_EQ(tail_keys, expected_tail);
  EXPECT_EQ(result["duplicate_finder"]["duplicate_group_count"], 1) << run.output;
  for (const std::string_view key : jobs::result_payload_keys(tool_table())) {
    if (key != "duplicate_finder") {
      EXPECT_TRUE(result[key].is_null()) << key;
    }
  }
  // And the history records the job under its kind.
  EXPECT_NE(testing::read_file(temp.path() / "data" / state::kActivityLogPath)
                .find("\tduplicate_file_finder\tsuccess\t"),
            std::string::npos);
}

}  // namespace
}  // namespace corvanthel::tools
