// Input discovery for a tool of the list: the files it takes and the scan_tool_input command.
#pragma once

#include <optional>
#include <string_view>

#include "core/commands/command.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/runtime/input_discovery.hpp"

namespace corvanthel::jobs {

// The kind the tool's entry takes, pictures and video for the "visuals" role of a tool that has
// one; none for an id without file discovery.
std::optional<runtime::InputKind> tool_input_kind(ToolList tools, std::string_view tool_id,
                                                  std::optional<std::string_view> input_role);

// Scans a path for the tools the job manager was handed.
Result<Json> scan_tool_input_command(const commands::CommandContext& context,
                                     const commands::CommandArgs& args);

}  // namespace corvanthel::jobs
