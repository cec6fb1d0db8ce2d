// The stored job of the window under its lock, and what the job commands and the job thread
// both build from it: its snapshot, its title, the time texts and the window's progress sink.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/commands/app_handle.hpp"
#include "core/jobs/job_records.hpp"
#include "core/jobs/tool_entry.hpp"

namespace corvanthel::jobs {

inline constexpr const char* kJobLockFailed = "Job manager lock failed.";

// The lock and the stored job, in shared ownership: every job thread holds a reference.
struct JobSlot {
  std::mutex mutex;
  bool unusable = false;  // a holder failed inside the lock
  std::optional<JobRecord> record;
};

// Runs `body(record)` holding the slot's lock; false (body not run) when the lock is unusable.
// An exception leaving `body` marks the lock unusable and propagates.
template <typename Body>
bool with_job_lock(JobSlot& slot, Body&& body) {
  const std::lock_guard<std::mutex> lock(slot.mutex);
  if (slot.unusable) {
    return false;
  }
  try {
    body(slot.record);
  } catch (...) {
    slot.unusable = true;
    throw;
  }
  return true;
}

JobSnapshot snapshot_job_record(const JobRecord& record);

// The tool's title; "Corvanthel job" for any other id.
std::string tool_display_name(ToolList tools, std::string_view tool_id);

// Whole seconds since 1970-01-01 UTC; "0" before that.
std::string unix_time_text();
std::string unix_time_text(std::chrono::system_clock::time_point now);

// Stores the update in the stored job (when there is one and the lock is usable), then emits
// "job-progress" with the update after the lock is released.
void report_job_progress(JobSlot& slot, commands::AppHandle* app, const std::string& tool_id,
                         const JobProgress& progress);

// The window's sink for one job; holds its own reference to the slot.
ProgressSink make_job_progress_sink(std::shared_ptr<JobSlot> slot, commands::AppHandle* app,
                                    std::string tool_id);

}  // namespace corvanthel::jobs
