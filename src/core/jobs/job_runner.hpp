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

// Refuses a request that names a path no file can have (platform::can_name_file): no system
// call may see it cut short at the character. Looked at, in this order: each input, each visual
// input, the output and the output folder. An input or a visual input is refused in the tool's
// own words when its entry has them, the rest with unusable_path_text. Then an input or a
// visual input that is a named pipe, a device or a socket is refused with the reason
// (runtime::special_input_refusal). Settings are the tools' own to check: most never name a
// file. `tool` may be null.
Result<void> check_request_paths(const JobRequest& request, const ToolEntry* tool);

// The entry for an exact tool id, or null.
const ToolEntry* find_tool_entry(ToolList tools, std::string_view tool_id);

}  // namespace corvanthel::jobs
