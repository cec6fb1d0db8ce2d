// Recipes: a declarative text describing one job, checked by planning the job in a dry run.
#pragma once

#include <filesystem>
#include <map>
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

// The "[run]" entries, sorted by name.
struct Recipe {
  std::map<std::string, std::string> run;
};

struct RecipeDryRunResult {
  bool ok = false;
  std::string message{};
  std::string summary{};
  std::string tool_id{};
  // The options the tool read and the "[run]" keys it ignored (CliRunResult's).
  std::vector<jobs::ReadOption> read_options{};
  std::vector<std::string> ignored_options{};
};

Json to_json(const RecipeDryRunResult& result);

Result<Recipe> parse_recipe(std::string_view text);
Result<jobs::JobRequest> recipe_job_request(const Recipe& recipe);
std::vector<std::filesystem::path> split_recipe_inputs(std::string_view text);

// Both plan with the given tools.
Result<RecipeDryRunResult> dry_run_recipe(std::string_view contents, jobs::ToolList tools);
Result<CliRunResult> plan_recipe_for_cli(std::string_view text, jobs::ToolList tools);

Result<Json> dry_run_recipe_command(const commands::CommandContext& context,
                                    const commands::CommandArgs& args);

}  // namespace corvanthel::app
