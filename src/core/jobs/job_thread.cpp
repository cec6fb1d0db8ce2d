#include "core/jobs/job_thread.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "core/jobs/job_runner.hpp"
#include "core/state/activity_history.hpp"

namespace corvanthel::jobs {

namespace {

std::int64_t seconds_of(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return 0;
  }
  return value;
}

struct Outcome {
  JobState state;
  state::ActivityStatus activity;
  std::string error_summary;
};

// By the result's own flags, not by the cancel flag.
Outcome classify(const RunResult& result) {
  if (result.cancelled) {
    return {JobState::cancelled, state::ActivityStatus::Cancelled, {}};
  }
  if (result.ok) {
    return {JobState::finished, state::ActivityStatus::Success, {}};
  }
  return {JobState::failed, state::ActivityStatus::Failed, result.message};
}

JobStatus final_status(const Outcome& outcome, const RunResult& result) {
  switch (outcome.state) {
    case JobState::cancelled:
      return JobStatus::cancelled();
    case JobState::finished:
      return JobStatus::finished();
    default:
      return JobStatus::failed(result.message);
  }
}

std::int32_t count_as_int32(std::size_t count) {
  return static_cast<std::int32_t>(
      std::min<std::size_t>(count, static_cast<std::size_t>(INT32_MAX)));
}

state::ActivityRecord activity_record_of(const JobThreadInput& input, const RunResult& result,
                                       const Outcome& outcome, const std::string& completed_at) {
  state::ActivityRecord record;
  record.version = 1;
  record.id = "job-" + input.started_at;
  const ToolEntry* entry = find_tool_entry(input.tools, input.tool_id);
  record.tool = entry != nullptr ? entry->activity_kind : state::kUnknownActivityKind;
  record.status = outcome.activity;
  record.title = tool_display_name(input.tools, input.tool_id);
  record.detail = result.summary;
  record.started_at = input.started_at;
  record.completed_at = completed_at;
  record.duration_seconds =
      std::max<std::int64_t>(0, seconds_of(completed_at) - seconds_of(input.started_at));
  record.input_count = count_as_int32(std::max(input.input_texts.size(), input.url_texts.size()));
  record.output_count = result.output_count;
  record.bytes_before = result.bytes_before;
  record.bytes_after = result.bytes_after;
  record.action_path = result.output_root.empty() ? result.output_path : result.output_root;
  record.action_label = "Open folder";
  record.error_summary = outcome.error_summary;
  return record;
}

JobSnapshot own_final_snapshot(const JobThreadInput& input, const RunResult& result,
                               const Outcome& outcome) {
  return JobSnapshot{
      .tool_id = input.tool_id,
      .state = state_word(outcome.state),
      .progress = progress_at(result.message, 1.0F),
      .result = result,
  };
}

}  // namespace

void run_job_thread(JobThreadInput input) noexcept {
  RunResult result;
  try {
    JobContext context{
        .progress = make_job_progress_sink(input.slot, input.app, input.tool_id),
        .cancel = input.cancel,
        .dry_run = input.dry_run,
    };
    result = run_job(input.request, context, input.tools);
  } catch (...) {
    result = failed_run_result(kJobStoppedUnexpectedlyText);
  }

  const std::string completed_at = unix_time_text();
  const Outcome outcome = classify(result);

  try {
    // A history that cannot be written does not stop the job from ending.
    (void)state::append_activity_record(activity_record_of(input, result, outcome, completed_at),
                                        activity_kinds(input.tools));
  } catch (...) {
  }

  std::optional<JobSnapshot> final_snapshot;
  try {
    with_job_lock(*input.slot, [&](std::optional<JobRecord>& record) {
      if (!record) {
        return;
      }
      record->status = final_status(outcome, result);
      record->live = progress_at(result.message, 1.0F);
      record->result = result;
      final_snapshot = snapshot_job_record(*record);
    });
  } catch (...) {
    final_snapshot.reset();
  }

  if (input.app == nullptr) {
    return;
  }
  try {
    const JobSnapshot snapshot =
        final_snapshot ? std::move(*final_snapshot) : own_final_snapshot(input, result, outcome);
    input.app->emit("job-complete", snapshot_json(snapshot, result_payload_keys(input.tools)));
  } catch (...) {
    // The page is gone or the event could not be delivered.
  }
}

}  // namespace corvanthel::jobs
