// The one table of named commands, and the dispatcher every caller goes through.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/app/command_args.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::jobs {
class JobManagerState;
}

namespace corvanthel::app {

class AppHandle;

// What the shell supplies to every command beside its JSON arguments.
struct CommandContext {
  AppHandle* app = nullptr;
  jobs::JobManagerState* state = nullptr;
};

enum class CommandThread {
  serial = 1,  // runs on the caller's (command) thread, start to answer
  pool,        // blocking work on the blocking pool; answers later
};

using CommandBody = Result<Json> (*)(const CommandContext& context, const CommandArgs& args);
// The fixed answer of a pool command whose work ended without a result; gets the failure's text.
using LostWorkerAnswer = Result<Json> (*)(std::string_view failure);

struct CommandRow {
  std::string_view name;
  CommandThread thread;
  CommandBody body;
  LostWorkerAnswer lost_worker_answer;  // pool rows only
};

std::span<const CommandRow> command_table();

// Finds a row by exact name: candidates are chosen by length first.
const CommandRow* find_command(std::string_view name);

using AnswerFn = std::function<void(Result<Json>)>;

// Runs one row: serial rows answer before returning, pool rows later from the blocking pool
// (a body that throws there gets the row's lost-worker answer).
void dispatch_row(const CommandRow& row, const CommandContext& context, const Json& args,
                  AnswerFn answer);

// False for an unknown name (the caller answers unknown_command_text). Otherwise the answer
// goes through `answer` exactly once: before returning for serial rows, later for pool rows.
bool dispatch_command(const CommandContext& context, std::string_view name, const Json& args,
                      AnswerFn answer);

// Runs a command to its answer on this thread, waiting for pool rows: for the headless host
// and tests. An unknown name answers unknown_command_text.
Result<Json> invoke_command(const CommandContext& context, std::string_view name,
                            const Json& args);

}  // namespace corvanthel::app
