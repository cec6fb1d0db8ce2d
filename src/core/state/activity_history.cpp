/*
 * Turns finished jobs into text lines, reads them back and sums them up for display as JSON. An
 * append parses the whole file, adds one record, drops the oldest past the limit and writes all
 * lines anew; a summary parses the file the same way and counts in memory. Both go through one
 * process-wide mutex, and an append also holds the file's lock from before its read until after
 * its write. The line writer and the line parser are two halves of one format, so field order,
 * cleaning and field count have to change together.
 */
#include "core/state/activity_history.hpp"

#include <charconv>
#include <limits>
#include <mutex>

#include "core/saturating.hpp"
#include "core/state/app_data.hpp"
#include "core/text.hpp"

namespace corvanthel::state {

namespace {

// The kind `kinds` holds for a file word; the unknown kind for any other word.
ActivityKind kind_of_file_text(std::string_view file_text, ActivityKinds kinds) {
  // The first match wins when two kinds share a word. The returned kind copies string views, not
  // text, so the strings behind `kinds` must outlive the records read with it.
  for (const ActivityKind& kind : kinds) {
    if (kind.file_text == file_text) {
      return kind;
    }
  }
  return kUnknownActivityKind;
}

std::string_view status_file_text(ActivityStatus status) {
  switch (status) {
    case ActivityStatus::Success:
      return "success";
    case ActivityStatus::Failed:
      return "failed";
    case ActivityStatus::Cancelled:
      return "cancelled";
  }
  // Reached only by a value outside the enum; the parser likewise takes a word it does not know as
  // success.
  return "success";
}

std::string_view status_json_name(ActivityStatus status) {
  switch (status) {
    case ActivityStatus::Success:
      return "Success";
    case ActivityStatus::Failed:
      return "Failed";
    case ActivityStatus::Cancelled:
      return "Cancelled";
  }
  return "Success";
}

// Tabs, then line feeds, become spaces; nothing else changes.
std::string clean_field(std::string_view value) {
  std::string out(value);
  // A tab inside a value would shift every later field and a line feed would cut the record in
  // two, so both are replaced before the value joins a line.
  for (char& c : out) {
    if (c == '\t' || c == '\n') {
      c = ' ';
    }
  }
  return out;
}

// The last field of a line: the reader strips carriage returns from a line's end, so there
// they become spaces too.
std::string clean_last_field(std::string_view value) {
  std::string out = clean_field(value);
  // Works backwards from the end and stops at the first other character: "a\rb\r\r" becomes "a\rb"
  // and two spaces, with the inner carriage return kept.
  for (auto it = out.rbegin(); it != out.rend() && *it == '\r'; ++it) {
    *it = ' ';
  }
  return out;
}

// An optional sign, at least one digit, nothing else; out of range does not read.
template <typename Int>
bool parse_strict_integer(std::string_view text, Int& out) {
  // Skips one sign for the digit check below, so "-12" passes while "-", "+-3", "1 2" and an empty
  // text do not.
  std::size_t digits_from = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    digits_from = 1;
  }
  if (digits_from >= text.size()) {
    return false;
  }
  for (std::size_t i = digits_from; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
  }
  // std::from_chars takes a minus sign but no plus sign, so a leading "+" is cut off first; "+5"
  // reads as 5.
  std::string_view number = text[0] == '+' ? text.substr(1) : text;
  Int value{};
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) {
    return false;
  }
  // Set only after a full read, so a refused text leaves `out` as it was.
  out = value;
  return true;
}

constexpr std::uint64_t kActivityFileCapBytes = 64 * platform::kMiB;

// Every read-change-write of the file in this process holds this lock.
std::mutex& activity_file_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The caller must already hold activity_file_mutex. Taking it here would lock a non-recursive
// mutex twice when an append calls this.
Result<std::vector<ActivityRecord>> read_records_unlocked(ActivityKinds kinds) {
  platform::FileRead read = read_app_data_file(kActivityLogPath, kActivityFileCapBytes);
  if (!read.contents) {
    // A missing file is the normal state before the first append. Other failures are errors, which
    // also stops an append from replacing a history it could not read.
    if (read.is_not_found) {
      return std::vector<ActivityRecord>{};
    }
    return make_error(
        read_failure_text("the activity history", app_data_dir() / kActivityLogPath, read));
  }
  std::vector<ActivityRecord> records;
  for (std::string_view line : text::split_lines(*read.contents)) {
    ActivityRecord record;
    // A line that does not parse is passed over without an error, and since an append rewrites the
    // file from these records, that line is gone after the next one.
    if (parse_activity_line(line, kinds, record)) {
      records.push_back(std::move(record));
    }
  }
  return records;
}

}  // namespace

std::string activity_record_line(const ActivityRecord& record) {
  std::string line;
  const auto field = [&line](std::string_view value) {
    if (!line.empty()) {
      line += '\t';
    }
    line += value;
  };
  // The first field is a number, so `line` is never empty after it.
  line = std::to_string(record.version);
  field(clean_field(record.id));
  // Written without cleaning, so a kind's file word must itself hold no tab or line feed.
  field(record.tool.file_text);
  field(status_file_text(record.status));
  field(clean_field(record.title));
  field(clean_field(record.detail));
  field(clean_field(record.started_at));
  field(clean_field(record.completed_at));
  field(std::to_string(record.duration_seconds));
  field(std::to_string(record.input_count));
  field(std::to_string(record.output_count));
  field(std::to_string(record.bytes_before));
  field(std::to_string(record.bytes_after));
  field(clean_field(record.action_path));
  field(clean_field(record.action_label));
  // Which field ends the line depends on the tool's own fields: with none it is the error summary,
  // otherwise the last pair. The one at the end needs its trailing carriage returns replaced as
  // well.
  if (record.own_fields.empty()) {
    field(clean_last_field(record.error_summary));
  } else {
    field(clean_field(record.error_summary));
    for (std::size_t i = 0; i < record.own_fields.size(); ++i) {
      const auto& [name, value] = record.own_fields[i];
      // The parser splits at the first "=", so a value may hold more of them: the pair "pages" and
      // "a=b" is stored as "pages=a=b" and comes back unchanged.
      const std::string pair = clean_field(name) + "=" + value;
      field(i + 1 == record.own_fields.size() ? clean_last_field(pair) : clean_field(pair));
    }
  }
  line += '\n';
  return line;
}

bool parse_activity_line(std::string_view line, ActivityKinds kinds, ActivityRecord& out) {
  while (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  while (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
  }
  if (line.empty() || line.front() == '#' || line.front() == ';') {
    return false;
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    // Empty fields are kept, because the parser finds each field by its position: "a\t\tb" gives
    // three parts, the middle one empty.
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      parts.push_back(line.substr(start));
      break;
    }
    parts.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  // The writer puts out 16 fixed fields, indexes 0 to 15, and whatever follows is a tool's own.
  // Checking here keeps the fixed indexes below in range.
  if (parts.size() < 16) {
    return false;
  }
  ActivityRecord record;
  // A line of another version is skipped whole, since its fields could mean something else.
  if (!parse_strict_integer(parts[0], record.version) || record.version != 1) {
    return false;
  }
  record.id = parts[1];
  record.tool = kind_of_file_text(parts[2], kinds);
  if (parts[3] == "cancelled") {
    record.status = ActivityStatus::Cancelled;
  } else if (parts[3] == "failed") {
    record.status = ActivityStatus::Failed;
  } else {
    record.status = ActivityStatus::Success;
  }
  record.title = parts[4];
  record.detail = parts[5];
  record.started_at = parts[6];
  record.completed_at = parts[7];
  // One bad number rejects the whole line. The counts are 32-bit, so an input count of 2147483648
  // is refused, while the same number of bytes is accepted.
  if (!parse_strict_integer(parts[8], record.duration_seconds) ||
      !parse_strict_integer(parts[9], record.input_count) ||
      !parse_strict_integer(parts[10], record.output_count) ||
      !parse_strict_integer(parts[11], record.bytes_before) ||
      !parse_strict_integer(parts[12], record.bytes_after)) {
    return false;
  }
  record.action_path = parts[13];
  record.action_label = parts[14];
  record.error_summary = parts[15];
  for (std::size_t i = 16; i < parts.size(); ++i) {
    const std::size_t equals = parts[i].find('=');
    // A part with no "=" or with nothing before it is dropped, and the rest of the record is kept.
    if (equals != std::string_view::npos && equals > 0) {
      record.own_fields.emplace_back(parts[i].substr(0, equals), parts[i].substr(equals + 1));
    }
  }
  // `out` changes only here, so a rejected line leaves the caller's record untouched.
  out = std::move(record);
  return true;
}

Result<std::vector<ActivityRecord>> read_activity_records(ActivityKinds kinds) {
  const std::lock_guard<std::mutex> lock(activity_file_mutex());
  return read_records_unlocked(kinds);
}

// `kinds` must cover every kind already in the file, not just the new record's. An old record
// whose word is missing from it is read as the unknown kind and written back with the word
// "unknown".
Result<void> append_activity_record(ActivityRecord record, ActivityKinds kinds) {
  const std::lock_guard<std::mutex> lock(activity_file_mutex());
  // Another instance of the program appends to the same file: it is re-read under its lock.
  auto file_lock = lock_state_file(app_data_dir(), kActivityLogPath);
  // Without the lock nothing is read or written: another process could append between the two
  // steps and its record would be overwritten.
  if (!file_lock) {
    return std::move(file_lock).take_error();
  }
  auto records = read_records_unlocked(kinds);
  if (!records) {
    return std::move(records).take_error();
  }
  std::vector<ActivityRecord>& list = records.value();
  list.push_back(std::move(record));
  // Counts the records to leave out at the front, where the oldest are: 500 read plus the new one
  // make 501, so one is dropped.
  const std::size_t drop = list.size() > kActivityRecordLimit ? list.size() - kActivityRecordLimit : 0;
  std::string contents;
  for (std::size_t i = drop; i < list.size(); ++i) {
    contents += activity_record_line(list[i]);
  }
  // Both locks are locals and stay held until this write has returned.
  return write_file_creating_parents(app_data_dir(), kActivityLogPath, contents);
}

// The statistics cover every record in the file; `limit` shortens only the list of recent ones.
// The mutex is released once the records are read, so the counting works on a private copy.
Result<ActivitySummary> activity_summary(std::size_t limit, ActivityKinds kinds) {
  auto records = read_activity_records(kinds);
  if (!records) {
    return std::move(records).take_error();
  }
  const std::vector<ActivityRecord>& list = records.value();
  ActivitySummary summary;
  ActivityStats& stats = summary.stats;
  for (const ActivityRecord& record : list) {
    // Cancelled runs count as failed too, and neither kind adds to the files or bytes.
    if (record.status != ActivityStatus::Success) {
      stats.failed_runs = saturating_add<std::int32_t>(stats.failed_runs, 1);
      continue;
    }
    stats.successful_runs = saturating_add<std::int32_t>(stats.successful_runs, 1);
    // Counts what was produced, or what went in when no output was recorded: 3 inputs and 1 output
    // add 1, 3 inputs and 0 outputs add 3.
    if (record.output_count > 0) {
      stats.files_processed = saturating_add(stats.files_processed, record.output_count);
    } else if (record.input_count > 0) {
      stats.files_processed = saturating_add(stats.files_processed, record.input_count);
    }
    // What another tool writes smaller (a split's parts, a conversion) saves nothing.
    if (record.tool.saves_space && record.bytes_before >= record.bytes_after) {
      std::int64_t saved = 0;
      // The parser accepts negative sizes, so the difference can pass the 64-bit range, as with
      // the largest value minus -1; it is then held at the maximum.
      if (__builtin_sub_overflow(record.bytes_before, record.bytes_after, &saved)) {
        saved = std::numeric_limits<std::int64_t>::max();
      }
      stats.bytes_saved = saturating_add(stats.bytes_saved, saved);
    }
  }
  // Index of the first record to return: with 500 records and a limit of 20 it is 480. File order
  // is kept, so the newest comes last, and a limit of 0 gives an empty list.
  const std::size_t first = list.size() > limit ? list.size() - limit : 0;
  summary.recent_records.assign(list.begin() + static_cast<std::ptrdiff_t>(first), list.end());
  return summary;
}

Json to_json(const ActivityRecord& record) {
  Json out = Json::object();
  out["version"] = record.version;
  out["id"] = record.id;
  out["tool"] = record.tool.json_name;
  out["status"] = status_json_name(record.status);
  out["title"] = record.title;
  out["detail"] = record.detail;
  out["started_at"] = record.started_at;
  out["completed_at"] = record.completed_at;
  out["duration_seconds"] = record.duration_seconds;
  out["input_count"] = record.input_count;
  out["output_count"] = record.output_count;
  out["bytes_before"] = record.bytes_before;
  out["bytes_after"] = record.bytes_after;
  out["action_path"] = record.action_path;
  out["action_label"] = record.action_label;
  out["error_summary"] = record.error_summary;
  // The key is absent when the tool added no fields. Of two fields with the same name the later
  // value stays.
  if (!record.own_fields.empty()) {
    Json own = Json::object();
    for (const auto& [name, value] : record.own_fields) {
      own[name] = value;
    }
    out["own_fields"] = std::move(own);
  }
  return out;
}

Json to_json(const ActivityStats& stats) {
  Json out = Json::object();
  out["successful_runs"] = stats.successful_runs;
  out["failed_runs"] = stats.failed_runs;
  out["files_processed"] = stats.files_processed;
  out["bytes_saved"] = stats.bytes_saved;
  return out;
}

Json to_json(const ActivitySummary& summary) {
  Json out = Json::object();
  out["stats"] = to_json(summary.stats);
  Json records = Json::array();
  for (const ActivityRecord& record : summary.recent_records) {
    records.push_back(to_json(record));
  }
  out["recent_records"] = std::move(records);
  return out;
}

}  // namespace corvanthel::state
