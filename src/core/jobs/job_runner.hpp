// The single entry through which every job reaches its tool.
#pragma once

#include <span>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/jobs/tool_entry.hpp"

namespace corvanthel::jobs {

// Reports "Preparing job...", honours an early cancel, then runs the dry-run or the real-run
// branch of the tool. Always returns a result; anything thrown ends the job as failed.
RunResult run_job(const JobRequest& request, const JobContext& context);

// The row for an exact tool id, or null.
const ToolEntry* find_tool_entry(std::string_view tool_id);

// The dispatch table in use.
std::vector<const ToolEntry*> tool_entries();

// Tests only: entries looked up before the built-in table (an empty list removes them).
void set_test_tool_entries(std::vector<ToolEntry> entries);

}  // namespace corvanthel::jobs
