// The activity history: one tab-separated line per finished job in the application data
// folder, newest 500 kept, and the summary the page shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/command.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::state {

inline constexpr const char* kActivityLogPath = "activity/activity-log-v1.tsv";
inline constexpr std::size_t kActivityRecordLimit = 500;

enum class ActivityToolKind {
  Unknown,
  PdfCompress,
  PdfMerge,
  PdfSplit,
  PdfPassword,
  AudioConvert,
  AudioEditFiles,
  VideoConvert,
  VideoMerge,
  VideoFromAudio,
  VideoEditFiles,
  MediaDownload,
  DuplicateFileFinder,
  CleanupDisk,
};

enum class ActivityStatus { Success, Failed, Cancelled };

struct ActivityRecord {
  std::int32_t version = 1;
  std::string id;
  ActivityToolKind tool = ActivityToolKind::Unknown;
  ActivityStatus status = ActivityStatus::Success;
  std::string title;
  std::string detail;
  std::string started_at;
  std::string completed_at;
  std::int64_t duration_seconds = 0;
  std::int32_t input_count = 0;
  std::int32_t output_count = 0;
  std::int64_t bytes_before = 0;
  std::int64_t bytes_after = 0;
  std::string action_path;
  std::string action_label;
  std::string error_summary;
};

struct ActivityStats {
  std::int32_t successful_runs = 0;
  std::int32_t failed_runs = 0;
  std::int32_t files_processed = 0;
  std::int64_t bytes_saved = 0;
};

struct ActivitySummary {
  ActivityStats stats;
  std::vector<ActivityRecord> recent_records;
};

// The kind's text in the file, and its JSON name.
std::string_view activity_tool_file_text(ActivityToolKind kind);
std::string_view activity_tool_json_name(ActivityToolKind kind);

// One line of the file (with its "\n"), and the reading of one line (false: skipped).
std::string activity_record_line(const ActivityRecord& record);
bool parse_activity_line(std::string_view line, ActivityRecord& out);

// Records in file order; a missing file is an empty list.
Result<std::vector<ActivityRecord>> read_activity_records();
// Reads, appends, keeps the newest 500 and rewrites the file atomically. Every append holds
// the file's lock across processes (lock_state_file), so overlapping appends never lose a
// record.
Result<void> append_activity_record(ActivityRecord record);
Result<ActivitySummary> activity_summary(std::size_t limit);

Json to_json(const ActivityRecord& record);
Json to_json(const ActivityStats& stats);
Json to_json(const ActivitySummary& summary);

Result<Json> get_activity_summary_command(const commands::CommandContext& context,
                                          const commands::CommandArgs& args);

}  // namespace corvanthel::state
