// Command-line mode: the word parser, the tool and action table, and the synchronous run.
#include "core/app/cli_mode.hpp"

#include <algorithm>
#include <filesystem>

#include "core/app/recipes.hpp"
#include "core/jobs/job_manager.hpp"
#include "core/jobs/job_runner.hpp"
#include "core/platform/files.hpp"
#include "core/text.hpp"

namespace corvanthel::app {
namespace {

// The words of the mode itself, which every tool takes: they pick the tool and fill the request.
constexpr std::string_view kGeneralWords[] = {"action",   "dry_run", "mode", "output", "output_dir",
                                              "password", "preset",  "tool", "url"};

// Gives a pointer into the words' own map, or null when the word is absent. A word with nothing
// after the "=" is still present, so "url=" yields a pointer to an empty string and callers treat
// it as given. The pointer lasts only as long as the words do.
const std::string* find_option(const CliWords& words, const std::string& name) {
  const auto found = words.options.find(name);
  return found == words.options.end() ? nullptr : &found->second;
}

bool is_among(std::span<const std::string_view> words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// "a=, b=" of the words in their order.
std::string word_list(const std::vector<std::string_view>& words) {
  std::string listed;
  for (const std::string_view word : words) {
    listed += listed.empty() ? "" : ", ";
    listed += text::to_valid_utf8_lossy(word) + "=";
  }
  return listed;
}

// Refuses a name=value word that is neither the mode's own nor one the tool reads, naming the
// words the tool takes.
Result<void> check_tool_words(const CliWords& words, const jobs::ToolEntry& tool) {
  const std::vector<std::string_view> read = jobs::read_option_keys(tool.options);
  std::vector<std::string_view> unknown;
  // The map hands out its names in sorted order, so the unknown words need no sort of their own
  // before they are listed. The collected views point into the map's keys, which outlive this
  // call.
  for (const auto& [name, value] : words.options) {
    if (!is_among(kGeneralWords, name) && !is_among(read, name)) {
      unknown.push_back(name);
    }
  }
  if (unknown.empty()) {
    return ok_result();
  }
  std::vector<std::string_view> own;
  for (const std::string_view key : read) {
    // A key the tool reads may also be a general word. It is left out here so that the refusal
    // lists it once, under the words every tool takes.
    if (!is_among(kGeneralWords, key)) {
      own.push_back(key);
    }
  }
  std::sort(own.begin(), own.end());
  const std::vector<std::string_view> general(std::begin(kGeneralWords), std::end(kGeneralWords));
  std::string refusal = std::string(tool.display_name) + " does not take the word" +
                        (unknown.size() == 1 ? " " : "s ") + word_list(unknown) + ".";
  if (own.empty()) {
    refusal += " It takes only the words every tool takes: " + word_list(general) + ".";
  } else {
    refusal += " Its words: " + word_list(own) +
               "; and the words every tool takes: " + word_list(general) + ".";
  }
  return make_error(refusal);
}

}  // namespace

CliWords parse_cli_words(const std::vector<std::string>& words) {
  CliWords parsed;
  for (const std::string& word : words) {
    // Only the first "=" splits, so "title=a=b" becomes the option "title" with the value "a=b". A
    // word without one is an input and keeps its spaces.
    const size_t equals = word.find('=');
    if (equals == std::string::npos) {
      parsed.inputs.push_back(word);
      continue;
    }
    const std::string_view view(word);
    parsed.options[std::string(text::trim(view.substr(0, equals)))] =
        std::string(text::trim(view.substr(equals + 1)));
  }
  // The stored value is already trimmed, so "mode= cli" selects the mode, but the comparison is
  // case-sensitive and "mode=CLI" does not.
  const auto mode = parsed.options.find("mode");
  parsed.cli = mode != parsed.options.end() && mode->second == "cli";
  return parsed;
}

std::optional<CliTool> cli_tool(jobs::ToolList tools, std::string_view tool,
                                std::string_view action) {
  for (const jobs::ToolEntry& entry : tools) {
    for (const jobs::CliToolWords& words : entry.cli_words) {
      // An empty action in the table matches whatever action was asked for. Within one tool word,
      // such a row must therefore stand after the rows with a specific action, or it takes their
      // place.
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
  // The tool gets the whole map, including the words already copied into fields above. Those come
  // back as ignored keys unless the tool reads them, which is why run_cli_request passes the
  // general words to cli_run_result.
  request.options = words.options;
  // This has to follow the copy of the words, which would otherwise put "cli" back. When the
  // matched row sets no mode, the copied value stays.
  if (!tool.mode.empty()) {
    request.options["mode"] = tool.mode;
  }
  return request;
}

Result<CliRunResult> run_cli_request(const CliWords& words, jobs::ToolList tools) {
  // Without mode=cli nothing is run or checked, and the answer is still a success.
  if (!words.cli) {
    return CliRunResult{.ok = true, .message = "GUI mode selected.", .summary = ""};
  }
  // A plan word wins over everything after it: no tool word is needed, the other words are not
  // checked, and the recipe is only planned.
  if (const std::string* plan = find_option(words, "plan")) {
    platform::FileRead read = platform::read_whole_file(std::filesystem::path(*plan),
                                                        {.max_bytes = 4 * platform::kMiB});
    // Text that is not valid UTF-8 is turned into a failed read, so both cases leave through the
    // one error below with their own reason in it.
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
  // The tool must be known before the words are checked, since the accepted words depend on the
  // options it reads.
  const std::optional<CliTool> matched = cli_tool(tools, *tool, action);
  if (!matched) {
    return make_error("Unsupported CLI tool/action: " + *tool + "/" + action);
  }
  // The matched id was copied from an entry of this same list, which is what the dereference of
  // the lookup relies on.
  if (auto taken = check_tool_words(words, *jobs::find_tool_entry(tools, matched->tool_id));
      !taken) {
    return std::move(taken).take_error();
  }
  const jobs::JobRequest request = cli_job_request(words, *matched);
  const std::string* dry_run = find_option(words, "dry_run");
  const jobs::JobContext context{
      .progress = jobs::ignore_progress,
      .cancel = runtime::CancelFlag(),
      .dry_run = dry_run != nullptr && *dry_run == "true",
  };
  return cli_run_result(jobs::run_job(request, context, tools), kGeneralWords);
}

Result<CliRunResult> run_cli(const std::vector<std::string>& args, jobs::ToolList tools) {
  return run_cli_request(parse_cli_words(args), tools);
}

// The job runs to its end inside this call. Refused words or an unmatched tool come back as the
// command's error, while the outcome of a run that took place is in the answer's ok field.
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
