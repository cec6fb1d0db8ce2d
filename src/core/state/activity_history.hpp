// The activity history: one tab-separated line per finished job in the application data
// folder, newest 500 kept, and the summary the page shows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::state {

inline constexpr const char* kActivityLogPath = "activity/activity-log-v1.tsv";
inline constexpr std::size_t kActivityRecordLimit = 500;

// What the history knows of the kind of a record: its word in the file, its name in JSON, and
// whether its records count as space saved. A tool declares its own; a record of no kind the
// history is given is of the unknown kind.
struct ActivityKind {
  std::string_view file_text;
  std::string_view json_name;
  bool saves_space = false;

  friend bool operator==(const ActivityKind&, const ActivityKind&) = default;
};

// The records with no kind of their own, or a word the history does not know, which count as
// space saved.
inline constexpr ActivityKind kUnknownActivityKind{
    .file_text = "unknown", .json_name = "Unknown", .saves_space = true};

// The kinds a reading of the file recognises, by their file words.
using ActivityKinds = std::span<const ActivityKind>;

enum class ActivityStatus { Success, Failed, Cancelled };

struct ActivityRecord {
  std::int32_t version = 1;
  std::string id;
  ActivityKind tool = kUnknownActivityKind;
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
  // Fields a tool adds of its own, in its order: stored after the others as "name=value", in
  // JSON under "own_fields". A name holds no "=".
  std::vector<std::pair<std::string, std::string>> own_fields;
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

// One line of the file (with its "\n"), and the reading of one line (false: skipped); a word
// that names none of `kinds` reads as the unknown kind.
std::string activity_record_line(const ActivityRecord& record);
bool parse_activity_line(std::string_view line, ActivityKinds kinds, ActivityRecord& out);

// Records in file order; a missing file is an empty list.
Result<std::vector<ActivityRecord>> read_activity_records(ActivityKinds kinds);
// Reads, appends, keeps the newest 500 and rewrites the file atomically. Every append holds
// the file's lock across processes (lock_state_file), so overlapping appends never lose a
// record.
Result<void> append_activity_record(ActivityRecord record, ActivityKinds kinds);
Result<ActivitySummary> activity_summary(std::size_t limit, ActivityKinds kinds);

Json to_json(const ActivityRecord& record);
Json to_json(const ActivityStats& stats);
Json to_json(const ActivitySummary& summary);

}  // namespace corvanthel::state
