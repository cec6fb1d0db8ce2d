// One row of the tool list the job runner dispatches on: a tool's stable id and its entry points.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/result.hpp"

namespace corvanthel::jobs {

struct ToolEntry {
  std::string_view id;
  // Reads the tool's options and plans the job without changing anything; the plan summary.
  // Dry runs of "media_download" use the runner's own link check instead.
  Result<std::string> (*dry_run)(const JobRequest& request) = nullptr;
  // Real runs only, when set: checked before `run`; an error fails the job, a summary is
  // reported at 0.2 before `run` begins.
  Result<std::string> (*check)(const JobRequest& request) = nullptr;
  // Reads the options, plans and runs the job; an option error is returned as
  // failed_run_result of its text, a stop on the flag as cancelled_run_result.
  RunResult (*run)(const JobRequest& request, const JobContext& context) = nullptr;
  // The helper programs a real run cannot do without; one that is not ready fails the job
  // before `check`, naming it and what provides it.
  std::span<const std::string_view> helpers = {};
};

// The tools a job may run, handed to the job engine by its caller.
using ToolList = std::span<const ToolEntry>;

}  // namespace corvanthel::jobs
