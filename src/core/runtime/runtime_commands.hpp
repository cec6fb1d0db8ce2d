// The tool runtime's commands: the catalog snapshot and text, helper resolution, and the
// lost-worker answer of input scanning (whose body reads the tool list, in jobs/).
#pragma once

#include <string_view>

#include "core/commands/command.hpp"

namespace corvanthel::runtime {

Result<Json> get_catalog_snapshot_command(const commands::CommandContext& context,
                                          const commands::CommandArgs& args);
Result<Json> get_bundled_catalog_text_command(const commands::CommandContext& context,
                                              const commands::CommandArgs& args);
Result<Json> get_helper_resolution_command(const commands::CommandContext& context,
                                           const commands::CommandArgs& args);
// The lost-worker answer of scan_tool_input: the failure's own description as the error.
Result<Json> scan_tool_input_lost_worker(std::string_view failure);

}  // namespace corvanthel::runtime
