// The activity history record of a finished run, as the engine writes it for any tool and the
// tool's entry shapes it.
#pragma once

#include <cstddef>
#include <string>

#include "core/jobs/job_records.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/result.hpp"
#include "core/state/activity_history.hpp"

namespace corvanthel::jobs {

// What the engine knows of a finished run beside its result.
struct FinishedRun {
  std::string id;
  // Whole seconds since 1970, as unix_time_text writes them.
  std::string started_at;
  std::string completed_at;
  std::size_t input_count = 0;
};

// The tool's title; "Corvanthel job" without a tool or a title.
std::string tool_display_name(const ToolEntry* tool);

// The record of the run of `tool` (null: of no tool): its kind and title, the result's counts,
// sizes and summary, its outcome by the result's own flags, then what the tool's
// shape_activity_record makes of it.
state::ActivityRecord activity_record(const ToolEntry* tool, const FinishedRun& run,
                                      const RunResult& result);

// Appends that record to the history, which is read with `kinds`.
Result<void> record_activity(const ToolEntry* tool, const FinishedRun& run,
                             const RunResult& result, state::ActivityKinds kinds);

}  // namespace corvanthel::jobs
