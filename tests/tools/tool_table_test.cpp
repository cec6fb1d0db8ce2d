// The tool list: every id once, every row complete: entry points, names, inputs and words.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/app/cli_mode.hpp"
#include "core/jobs/job_manager.hpp"
#include "core/jobs/job_runner.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

TEST(ToolTableTest, IdsAreUniqueAndRowsComplete) {
  std::set<std::string> ids;
  std::set<state::ActivityToolKind> kinds;
  for (const jobs::ToolEntry& entry : tool_table()) {
    SCOPED_TRACE(std::string(entry.id));
    EXPECT_TRUE(ids.insert(std::string(entry.id)).second);
    EXPECT_NE(entry.run, nullptr);
    EXPECT_NE(entry.dry_run, nullptr);
    EXPECT_FALSE(entry.display_name.empty());
    if (entry.activity_kind != state::ActivityToolKind::Unknown) {
      EXPECT_TRUE(kinds.insert(entry.activity_kind).second) << "an activity kind used twice";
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
  }
  // Every kind the history has a file text for belongs to one tool; the kinds follow Unknown
  // in the enum, and a value past the last one reads as Unknown's text.
  std::size_t history_kinds = 0;
  for (int value = 1; state::activity_tool_file_text(static_cast<state::ActivityToolKind>(
                          value)) != state::activity_tool_file_text(state::ActivityToolKind::Unknown);
       ++value) {
    SCOPED_TRACE(value);
    EXPECT_TRUE(kinds.contains(static_cast<state::ActivityToolKind>(value)));
    ++history_kinds;
  }
  EXPECT_EQ(kinds.size(), history_kinds);
  EXPECT_GT(history_kinds, 0U);
  EXPECT_TRUE(ids.contains("duplicate_file_finder"));
  EXPECT_TRUE(ids.contains("media_download"));
}

TEST(ToolTableTest, NamesAndActivityKindsMatchExactly) {
  struct Case {
    std::string tool_id;
    std::string display_name;
    state::ActivityToolKind kind;
  };
  const Case cases[] = {
      {"pdf_merge", "Combine PDFs", state::ActivityToolKind::PdfMerge},
      {"pdf_password", "Lock Or Unlock PDFs", state::ActivityToolKind::PdfPassword},
      {"video_from_audio", "Create Video From Audio", state::ActivityToolKind::VideoFromAudio},
      {"duplicate_file_finder", "Duplicate File Finder",
       state::ActivityToolKind::DuplicateFileFinder},
      {"audio_edit", "Edit Audio Files", state::ActivityToolKind::AudioEditFiles},
      {"video_edit", "Edit Video Files", state::ActivityToolKind::VideoEditFiles},
      {"temp_files_cleaner", "Temporary Files Cleaner", state::ActivityToolKind::Unknown},
      {"PDF_MERGE", "Corvanthel job", state::ActivityToolKind::Unknown},
      {"Pdf_merge", "Corvanthel job", state::ActivityToolKind::Unknown},
      {"", "Corvanthel job", state::ActivityToolKind::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool_id);
    EXPECT_EQ(jobs::tool_display_name(tool_table(), c.tool_id), c.display_name);
    const jobs::ToolEntry* entry = jobs::find_tool_entry(tool_table(), c.tool_id);
    EXPECT_EQ(entry != nullptr ? entry->activity_kind : state::ActivityToolKind::Unknown, c.kind);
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

}  // namespace
}  // namespace corvanthel::tools
