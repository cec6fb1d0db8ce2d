// The one table of named commands, and the dispatcher's calls on it.
#pragma once

#include <string_view>

#include "core/commands/dispatcher.hpp"

namespace corvanthel::app {

commands::CommandTable command_table();

// The dispatcher's calls on the one table.
const commands::CommandRow* find_command(std::string_view name);
bool dispatch_command(const commands::CommandContext& context, std::string_view name,
                      const Json& args, commands::AnswerFn answer);
Result<Json> invoke_command(const commands::CommandContext& context, std::string_view name,
                            const Json& args);

}  // namespace corvanthel::app
