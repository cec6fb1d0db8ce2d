// Command-line mode: the word parser, the tool and action table, and the synchronous run.
#include "core/app/cli_mode.hpp"

#include <filesystem>

#include "core/app/recipes.hpp"
#include "core/jobs/job_manager.hpp"
#include "core/jobs/job_runner.hpp"
#include "core/platform/files.hpp"
#include "core/text.hpp"

namespace corvanthel::app {
namespace {

const std::string* find_option(const CliWords& words, const std::string& name) {
  const auto found = words.options.find(name);
  return found == words.options.end() ? nullptr : &found->second;
}

}  // namespace

Json to_json(const CliRunResult& result) {
  Json out = Json::object();
  out["ok"] = result.ok;
  out["message"] = result.message;
  out["summary"] = result.summary;
  return out;
}

CliWords parse_cli_words(const std::vector<std::string>& words) {
  CliWords parsed;
  for (const std::string& word : words) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos) {
      parsed.inputs.push_back(word);
      continue;
    }
    const std::string_view view(word);
    parsed.options[std::string(text::trim(view.substr(0, equals)))] =
        std::string(text::trim(view.substr(equals + 1)));
  }
  const auto mode = parsed.options.find("mode");
  parsed.cli = mode != parsed.options.end() && mode->second == "cli";
  return parsed;
}

std::optional<CliTool> cli_tool(jobs::ToolList tools, std::string_view tool,
                                std::string_view action) {
  for (const jobs::ToolEntry& entry : tools) {
    for (const jobs::CliToolWords& words : entry.cli_words) {
      if (words.tool == tool && (words.action.empty() || words.action == action)) {
        return CliTool{.tool_id = std::string(entry.id), .mode = std::string(words.mode)};
      }
    }
  }
  return std::nullopt;
}

jobs::JobRequest cli_job_request(const CliWords& words, const CliTool& tool) {
  jobs::JobRequest request;
  request.tool_id = tool.tool_id;
  request.inputs = jobs::texts_to_paths(words.inputs);
  if (const std::string* url = find_option(words, "url")) {
    request.urls.push_back(*url);
  }
  if (const std::string* output = find_option(words, "output")) {
    request.output = std::filesystem::path(*output);
  }
  if (const std::string* output_dir = find_option(words, "output_dir")) {
    request.output_dir = std::filesystem::path(*output_dir);
  }
  if (const std::string* preset = find_option(words, "preset")) {
    request.preset = *preset;
  }
  if (const std::string* password = find_option(words, "password")) {
    request.password = *password;
  }
  request.options = words.options;
  if (!tool.mode.empty()) {
    request.options["mode"] = tool.mode;
  }
  return request;
}

Result<CliRunResult> run_cli_request(const CliWords& words, jobs::ToolList tools) {
  if (!words.cli) {
    return CliRunResult{.ok = true, .message = "GUI mode selected.", .summary = ""};
  }
  if (const std::string* plan = find_option(words, "plan")) {
    platform::FileRead read = platform::read_whole_file(std::filesystem::path(*plan),
                                                        {.max_bytes = 4 * platform::kMiB});
    if (read.contents && !text::is_valid_utf8(*read.contents)) {
      read.contents.reset();
      read.error_text = text::kInvalidUtf8Text;
    }
    if (!read.contents) {
      return make_error("Could not read recipe '" + *plan + "': " + read.error_text);
    }
    return plan_recipe_for_cli(*read.contents, tools);
  }
  const std::string* tool = find_option(words, "tool");
  if (tool == nullptr) {
    return make_error("CLI mode requires tool=.");
  }
  const std::string* action_word = find_option(words, "action");
  const std::string action = action_word != nullptr ? *action_word : "run";
  const std::optional<CliTool> matched = cli_tool(tools, *tool, action);
  if (!matched) {
    return make_error("Unsupported CLI tool/action: " + *tool + "/" + action);
  }
  const jobs::JobRequest request = cli_job_request(words, *matched);
  const std::string* dry_run = find_option(words, "dry_run");
  const jobs::JobContext context{
      .progress = jobs::ignore_progress,
      .cancel = runtime::CancelFlag(),
      .dry_run = dry_run != nullptr && *dry_run == "true",
  };
  const jobs::RunResult result = jobs::run_job(request, context, tools);
  return CliRunResult{.ok = result.ok, .message = result.message, .summary = result.summary};
}

Result<CliRunResult> run_cli(const std::vector<std::string>& args, jobs::ToolList tools) {
  return run_cli_request(parse_cli_words(args), tools);
}

Result<Json> run_cli_command(const commands::CommandContext& context,
                             const commands::CommandArgs& args) {
  auto words = args.text_list("args");
  if (!words) {
    return std::move(words).take_error();
  }
  auto result = run_cli(*words, jobs::tools_of(context));
  if (!result) {
    return std::move(result).take_error();
  }
  return to_json(*result);
}

}  // namespace corvanthel::app
