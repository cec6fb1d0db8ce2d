// The activity history's command: its summary, read with the kinds of the context's tools.
#pragma once

#include "core/commands/command.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::jobs {

// The counts over every record and the newest ten records.
Result<Json> get_activity_summary_command(const commands::CommandContext& context,
                                          const commands::CommandArgs& args);

}  // namespace corvanthel::jobs
