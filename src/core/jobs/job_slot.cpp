/*
 * Carries progress from a running job to the stored record and on to the page, and builds the
 * snapshot and time texts used around it. The sink calls report_job_progress, which stores the
 * update under the slot's lock and emits it after letting go; exceptions from either step are
 * swallowed.
 */
#include "core/jobs/job_slot.hpp"

#include <utility>

#include "core/jobs/job_history.hpp"
#include "core/jobs/job_runner.hpp"

namespace corvanthel::jobs {

JobSnapshot snapshot_job_record(const JobRecord& record) {
  return JobSnapshot{
      .tool_id = record.tool_id,
      .state = state_word(record.status.state),
      .progress = record.live,
      .result = record.result,
  };
}

std::string tool_display_name(ToolList tools, std::string_view tool_id) {
  return tool_display_name(find_tool_entry(tools, tool_id));
}

std::string unix_time_text(std::chrono::system_clock::time_point now) {
  // The cast cuts toward zero: 1999 ms gives 1, 999 ms gives 0.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (seconds <= 0) {
    return "0";
  }
  return std::to_string(seconds);
}

std::string unix_time_text() { return unix_time_text(std::chrono::system_clock::now()); }

void report_job_progress(JobSlot& slot, commands::AppHandle* app, const std::string& tool_id,
                         const JobProgress& progress) {
  try {
    // The return value is ignored: with no record or an unusable lock nothing is stored, and the
    // emit goes on.
    with_job_lock(slot, [&](std::optional<JobRecord>& record) {
      if (record) {
        record->live = progress;
      }
    });
  } catch (...) {
    // The lock is now unusable; the update still reaches the page.
  }
  if (app == nullptr) {
    return;
  }
  try {
    app->emit_text("job-progress", running_snapshot_text(tool_id, progress));
  } catch (...) {
    // A failure to emit is ignored.
  }
}

ProgressSink make_job_progress_sink(std::shared_ptr<JobSlot> slot, commands::AppHandle* app,
                                    std::string tool_id) {
  // The sink shares ownership of the slot but holds app as a bare pointer, which must outlive it.
  return [slot = std::move(slot), app, tool_id = std::move(tool_id)](const JobProgress& progress) {
    report_job_progress(*slot, app, tool_id, progress);
  };
}

}  // namespace corvanthel::jobs
