/*
 * Sees one job through to its end: the run, the history record, the stored end, then the
 * "job-complete" event. The run's result feeds the steps after it. History, store and event each
 * have their own catch, so one that throws does not keep the next from happening.
 */
#include "core/jobs/job_thread.hpp"

#include <algorithm>

#include "core/jobs/job_history.hpp"
#include "core/jobs/job_runner.hpp"

namespace corvanthel::jobs {

namespace {

// By the result's own flags, not by the cancel flag.
JobState final_state(const RunResult& result) {
  // Tested first, so a result with both flags set counts as cancelled.
  if (result.cancelled) {
    return JobState::cancelled;
  }
  return result.ok ? JobState::finished : JobState::failed;
}

JobStatus final_status(JobState state, const RunResult& result) {
  switch (state) {
    case JobState::cancelled:
      return JobStatus::cancelled();
    case JobState::finished:
      return JobStatus::finished();
    default:
      // final_state never gives running, so this is failed, the one state that carries a message.
      return JobStatus::failed(result.message);
  }
}

JobSnapshot own_final_snapshot(const JobThreadInput& input, const RunResult& result,
                               JobState state) {
  return JobSnapshot{
      .tool_id = input.tool_id,
      .state = state_word(state),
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

  const JobState end_state = final_state(result);
  // input_count is the larger of the two counts, not their sum: 2 inputs and 5 URLs give 5.
  const FinishedRun run{
      .id = "job-" + input.started_at,
      .started_at = input.started_at,
      .completed_at = unix_time_text(),
      .input_count = std::max(input.request.inputs.size(), input.request.urls.size()),
  };
  try {
    // A history that cannot be written does not stop the job from ending.
    (void)record_activity(find_tool_entry(input.tools, input.tool_id), run, result,
                          activity_kinds(input.tools));
  } catch (...) {
  }

  // Stays empty when the slot holds no record, its lock is unusable or storing throws; the event
  // then uses own_final_snapshot.
  std::optional<JobSnapshot> final_snapshot;
  try {
    with_job_lock(*input.slot, [&](std::optional<JobRecord>& record) {
      if (!record) {
        return;
      }
      // Status, progress and result change under one lock, so a reader that takes it does not meet
      // an ended job without its result.
      record->status = final_status(end_state, result);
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
        final_snapshot ? std::move(*final_snapshot) : own_final_snapshot(input, result, end_state);
    input.app->emit("job-complete", snapshot_json(snapshot, result_payload_keys(input.tools)));
  } catch (...) {
    // The page is gone or the event could not be delivered.
  }
}

}  // namespace corvanthel::jobs
