// The dispatcher every caller goes through, over the table it is given.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "core/commands/command.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::commands {

using CommandTable = std::span<const CommandRow>;

// Finds a row by exact name: candidates are chosen by length first.
const CommandRow* find_command(CommandTable table, std::string_view name);

using AnswerFn = std::function<void(Result<Json>)>;

// Runs one row: serial rows answer before returning, pool rows later from the blocking pool
// (a body that throws there gets the row's lost-worker answer).
void dispatch_row(const CommandRow& row, const CommandContext& context, const Json& args,
                  AnswerFn answer);

// False for an unknown name (the caller answers unknown_command_text). Otherwise the answer
// goes through `answer` exactly once: before returning for serial rows, later for pool rows.
bool dispatch_command(CommandTable table, const CommandContext& context, std::string_view name,
                      const Json& args, AnswerFn answer);

// Runs a command to its answer on this thread, waiting for pool rows: for the headless host
// and tests. An unknown name answers unknown_command_text.
Result<Json> invoke_command(CommandTable table, const CommandContext& context,
                            std::string_view name, const Json& args);

}  // namespace corvanthel::commands
