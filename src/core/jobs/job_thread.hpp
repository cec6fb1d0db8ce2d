// The thread of one job: runs it, records it in the activity history, stores its end and
// tells the page with "job-complete".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/commands/app_handle.hpp"
#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/jobs/job_slot.hpp"
#include "core/jobs/tool_entry.hpp"

namespace corvanthel::jobs {

struct JobThreadInput {
  commands::AppHandle* app = nullptr;  // lives for the whole process
  std::string tool_id;
  JobRequest request;
  std::vector<ToolEntry> tools;  // the job's own copy: the thread may outlive the state
  std::string started_at;
  std::shared_ptr<JobSlot> slot;
  runtime::CancelFlag cancel;
  bool dry_run = false;
};

// Never throws: anything thrown while the job runs ends it as failed.
void run_job_thread(JobThreadInput input) noexcept;

}  // namespace corvanthel::jobs
