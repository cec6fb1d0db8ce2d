// The single entry through which every job reaches its tool.
#pragma once

#include <string_view>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/jobs/tool_entry.hpp"

namespace corvanthel::jobs {

// The failure of a job whose tool threw.
inline constexpr const char* kJobStoppedUnexpectedlyText = "The job stopped unexpectedly.";

// Reports "Preparing job...", honours an early cancel, then runs the dry-run or the real-run
// branch of the tool `tools` holds for the request's id. Always returns a result; anything
// thrown ends the job as failed.
RunResult run_job(const JobRequest& request, const JobContext& context, ToolList tools);

// The entry for an exact tool id, or null.
const ToolEntry* find_tool_entry(ToolList tools, std::string_view tool_id);

}  // namespace corvanthel::jobs
