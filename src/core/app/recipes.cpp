// Recipes: the line reader with its refused names and version checks, and the dry-run planning.
#include "core/app/recipes.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "core/jobs/job_manager.hpp"
#include "core/jobs/job_runner.hpp"
#include "core/text.hpp"

namespace corvanthel::app {
namespace {

// Reads a recipe text into its [run] keys, turns those into a job request and plans that job
// without running it. Parsing refuses automation names, a missing or unsupported version and a
// recipe without a tool before any request is built. The page's command and the command line's
// plan word share one planning step and differ only in whether the tool id is part of the answer.
constexpr const char* kRecipeWithoutToolText = "Recipe [run] must include tool.";

// The "[run]" keys the request takes its own fields from.
constexpr std::string_view kRequestKeys[] = {"inputs",   "output", "output_dir", "password",
                                             "preset",   "tool",   "url"};

// Names are lowered before the comparison, so entries here must be in lower case to match.
constexpr std::array<std::string_view, 6> kRefusedNames = {
    "loop", "shell", "trigger", "command", "schedule", "condition",
};

// The section the line reader is in. It starts at the top level and no line leads back there, so
// the version has to stand above the first section header.
enum class Place { top_level = 1, run, other };

// Compares the whole name in any ASCII case: "Shell" is refused, while "shell_path" is not.
bool is_refused_name(std::string_view name) {
  const std::string lower = text::ascii_lower(name);
  for (std::string_view refused : kRefusedNames) {
    if (lower == refused) {
      return true;
    }
  }
  return false;
}

}  // namespace

Json to_json(const RecipeDryRunResult& result) {
  Json out = Json::object();
  out["ok"] = result.ok;
  out["message"] = result.message;
  out["summary"] = result.summary;
  out["tool_id"] = result.tool_id;
  jobs::add_read_options_json(out, result.read_options, result.ignored_options);
  return out;
}

Result<Recipe> parse_recipe(std::string_view recipe_text) {
  std::map<std::string, std::string> top_level;
  Recipe recipe;
  Place place = Place::top_level;
  for (std::string_view line : text::content_lines(recipe_text)) {
    if (line == "[run]") {
      place = Place::run;
      continue;
    }
    // Needs a line with at least one character, since front() on an empty view is undefined. Any
    // header other than the exact "[run]", such as "[Run]", opens a section whose values are
    // dropped.
    if (line.front() == '[') {
      place = Place::other;
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      continue;
    }
    const std::string name(text::trim(line.substr(0, equals)));
    // Tested before the section is looked at, so a refused name rejects the whole recipe even
    // inside a section that is otherwise ignored.
    if (is_refused_name(name)) {
      return make_error("Recipes are declarative and cannot include automation commands.");
    }
    // Spaces are trimmed before the quotes come off, so those inside the quotes remain part of the
    // value.
    std::string value(text::strip_double_quotes(text::trim(line.substr(equals + 1))));
    if (place == Place::top_level) {
      top_level[name] = std::move(value);
    } else if (place == Place::run) {
      // A repeated key overwrites the earlier one, so the last line wins.
      recipe.run[name] = std::move(value);
    }
  }
  const auto version = top_level.find("version");
  if (version == top_level.end()) {
    return make_error("Recipe version is required.");
  }
  const auto number = text::parse_unsigned_32(version->second);
  if (!number) {
    return make_error("Recipe version must be a number.");
  }
  if (*number != 1) {
    return make_error("Only recipe version 1 is supported.");
  }
  // Only the presence of the key is checked here; an empty tool value goes on to the planning.
  if (!recipe.run.contains("tool")) {
    return make_error(kRecipeWithoutToolText);
  }
  return recipe;
}

// Splits at each comma and trims the pieces. For "a.mp3, b.mp3" the comma is at 5, giving "a.mp3",
// and the search goes on from 6, giving "b.mp3". Empty pieces are kept: "a," gives "a" and an
// empty path, and an empty text gives one empty path. A comma cannot be part of a path.
std::vector<std::filesystem::path> split_recipe_inputs(std::string_view inputs) {
  std::vector<std::filesystem::path> paths;
  size_t start = 0;
  while (true) {
    const size_t comma = inputs.find(',', start);
    const std::string_view piece =
        inputs.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                             : comma - start);
    paths.emplace_back(std::string(text::trim(piece)));
    if (comma == std::string_view::npos) {
      break;
    }
    start = comma + 1;
  }
  return paths;
}

Result<jobs::JobRequest> recipe_job_request(const Recipe& recipe) {
  const auto& run = recipe.run;
  const auto tool = run.find("tool");
  // Checked again although parse_recipe does so, because a caller can pass a Recipe that did not
  // come from the parser.
  if (tool == run.end()) {
    return make_error(kRecipeWithoutToolText);
  }
  jobs::JobRequest request;
  request.tool_id = tool->second;
  if (auto inputs = run.find("inputs"); inputs != run.end()) {
    request.inputs = split_recipe_inputs(inputs->second);
  }
  if (auto url = run.find("url"); url != run.end()) {
    request.urls.push_back(url->second);
  }
  if (auto output = run.find("output"); output != run.end()) {
    request.output = std::filesystem::path(output->second);
  }
  if (auto output_dir = run.find("output_dir"); output_dir != run.end()) {
    request.output_dir = std::filesystem::path(output_dir->second);
  }
  if (auto preset = run.find("preset"); preset != run.end()) {
    request.preset = preset->second;
  }
  if (auto password = run.find("password"); password != run.end()) {
    request.password = password->second;
  }
  // The options hold every [run] key, also those copied into fields above; plan_recipe takes these
  // out of the ignored list through kRequestKeys.
  request.options = run;
  return request;
}

namespace {

// Parses the text and plans its job; the request's tool id comes back beside the result.
Result<CliRunResult> plan_recipe(std::string_view contents, std::string& tool_id,
                                 jobs::ToolList tools) {
  auto recipe = parse_recipe(contents);
  if (!recipe) {
    return std::move(recipe).take_error();
  }
  auto request = recipe_job_request(*recipe);
  if (!request) {
    return std::move(request).take_error();
  }
  // Set only once the recipe has parsed and the request is built; on an earlier error the caller's
  // string is left as it was.
  tool_id = request->tool_id;
  const jobs::JobContext context{
      .progress = jobs::ignore_progress,
      .cancel = runtime::CancelFlag(),
      .dry_run = true,
  };
  return cli_run_result(jobs::run_job(*request, context, tools), kRequestKeys);
}

}  // namespace

// An error means the recipe could not be turned into a request. A plan that was made but did not
// succeed is returned as a result with ok false.
Result<RecipeDryRunResult> dry_run_recipe(std::string_view contents, jobs::ToolList tools) {
  std::string tool_id;
  auto result = plan_recipe(contents, tool_id, tools);
  if (!result) {
    return std::move(result).take_error();
  }
  return RecipeDryRunResult{
      .ok = result->ok,
      .message = std::move(result->message),
      .summary = std::move(result->summary),
      .tool_id = tool_id,
      .read_options = std::move(result->read_options),
      .ignored_options = std::move(result->ignored_options),
  };
}

Result<CliRunResult> plan_recipe_for_cli(std::string_view text, jobs::ToolList tools) {
  // The planning step needs somewhere to put the id, but the command line's answer has no field
  // for it, so it is dropped.
  std::string tool_id;
  return plan_recipe(text, tool_id, tools);
}

Result<Json> dry_run_recipe_command(const commands::CommandContext& context,
                                    const commands::CommandArgs& args) {
  auto contents = args.text("contents");
  if (!contents) {
    return std::move(contents).take_error();
  }
  auto result = dry_run_recipe(*contents, jobs::tools_of(context));
  if (!result) {
    return std::move(result).take_error();
  }
  return to_json(*result);
}

}  // namespace corvanthel::app
