// The row types of a command table: what every command body gets and how it runs.
#pragma once

#include <string_view>

#include "core/commands/command_args.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::jobs {
class JobManagerState;
}

namespace corvanthel::commands {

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

}  // namespace corvanthel::commands
