// Command-line mode: name=value words that run (or only plan) one job without the wizards.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/cli_run_result.hpp"
#include "core/commands/command.hpp"
#include "core/jobs/job_request.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::app {

struct CliWords {
  std::vector<std::string> inputs;            // words without "=", unchanged
  std::map<std::string, std::string> options;  // name=value words, both trimmed; later wins
  bool cli = false;                            // options hold mode=cli exactly
};

CliWords parse_cli_words(const std::vector<std::string>& words);

// The tool a tool word and action word start, with the "mode" option its words set (empty:
// none); the first entry of the list whose words match.
struct CliTool {
  std::string tool_id;
  std::string mode;
};

// Absent for a pair no tool of the list runs.
std::optional<CliTool> cli_tool(jobs::ToolList tools, std::string_view tool,
                                std::string_view action);

// The job request of the words for the matched tool. A mode the tool's words set replaces the
// words' own, since the mode word itself always holds "cli".
jobs::JobRequest cli_job_request(const CliWords& words, const CliTool& tool);

// Both run (or plan) with the given tools.
Result<CliRunResult> run_cli_request(const CliWords& words, jobs::ToolList tools);
Result<CliRunResult> run_cli(const std::vector<std::string>& args, jobs::ToolList tools);

Result<Json> run_cli_command(const commands::CommandContext& context,
                             const commands::CommandArgs& args);

}  // namespace corvanthel::app
