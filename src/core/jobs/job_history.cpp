/*
 * Turns a finished run into an activity record and appends it to the history. record_activity has
 * activity_record fill the fields from the tool, the run and the result, then hands the record to
 * the state layer. A run without a tool is still recorded, with a general title and the unknown
 * kind.
 */
#include "core/jobs/job_history.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace corvanthel::jobs {

namespace {

// The whole text must be a number: an empty text, "12x" and a number out of range all read as 0.
std::int64_t seconds_of(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return 0;
  }
  return value;
}

// Counts above INT32_MAX are held at that maximum, so the cast cannot turn them negative.
std::int32_t count_as_int32(std::size_t count) {
  return static_cast<std::int32_t>(
      std::min<std::size_t>(count, static_cast<std::size_t>(INT32_MAX)));
}

state::ActivityStatus activity_status(const RunResult& result) {
  // Tested before ok, so a cancelled run is recorded as Cancelled whatever ok holds.
  if (result.cancelled) {
    return state::ActivityStatus::Cancelled;
  }
  return result.ok ? state::ActivityStatus::Success : state::ActivityStatus::Failed;
}

}  // namespace

std::string tool_display_name(const ToolEntry* tool) {
  if (tool == nullptr || tool->display_name.empty()) {
    return "Corvanthel job";
  }
  return std::string(tool->display_name);
}

state::ActivityRecord activity_record(const ToolEntry* tool, const FinishedRun& run,
                                      const RunResult& result) {
  state::ActivityRecord record;
  record.version = 1;
  record.id = run.id;
  record.tool = tool != nullptr ? tool->activity_kind : state::kUnknownActivityKind;
  record.status = activity_status(result);
  record.title = tool_display_name(tool);
  record.detail = result.summary;
  record.started_at = run.started_at;
  record.completed_at = run.completed_at;
  // From "100" to "160" is 60 seconds; a completion time earlier than the start gives 0, not a
  // negative duration.
  record.duration_seconds =
      std::max<std::int64_t>(0, seconds_of(run.completed_at) - seconds_of(run.started_at));
  record.input_count = count_as_int32(run.input_count);
  record.output_count = result.output_count;
  record.bytes_before = result.bytes_before;
  record.bytes_after = result.bytes_after;
  record.action_path = result.output_root.empty() ? result.output_path : result.output_root;
  record.action_label = "Open folder";
  if (record.status == state::ActivityStatus::Failed) {
    record.error_summary = result.message;
  }
  // Runs last, so the tool can override any field set above.
  if (tool != nullptr && tool->shape_activity_record != nullptr) {
    tool->shape_activity_record(record, result);
  }
  return record;
}

Result<void> record_activity(const ToolEntry* tool, const FinishedRun& run,
                             const RunResult& result, state::ActivityKinds kinds) {
  return state::append_activity_record(activity_record(tool, run, result), kinds);
}

}  // namespace corvanthel::jobs
