// Reading the duplicate finder's options, in the fixed order of its refusals.
#include "core/tools/housekeeping/duplicate_file_finder_options.hpp"

#include <array>
#include <utility>

#include "core/platform/file_names.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/protected_paths.hpp"
#include "core/strict_json.hpp"
#include "core/text.hpp"

namespace corvanthel::tools {
namespace {

template <typename Enum, size_t N>
std::optional<Enum> pick(std::string_view value,
                         const std::array<std::pair<std::string_view, Enum>, N>& table) {
  for (const auto& [word, choice] : table) {
    if (word == value) {
      return choice;
    }
  }
  return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, DuplicateCompareMethod>, 3> kMethods = {{
    {"name", DuplicateCompareMethod::name},
    {"size", DuplicateCompareMethod::size},
    {"content_hash", DuplicateCompareMethod::content_hash},
}};

constexpr std::array<std::pair<std::string_view, DuplicateFileScope>, 4> kScopes = {{
    {"images", DuplicateFileScope::images},
    {"videos", DuplicateFileScope::videos},
    {"all", DuplicateFileScope::all},
    {"custom", DuplicateFileScope::custom},
}};

constexpr std::array<std::pair<std::string_view, DuplicateAction>, 6> kActions = {{
    {"scan", DuplicateAction::scan},
    {"report", DuplicateAction::report},
    {"move", DuplicateAction::move},
    {"delete", DuplicateAction::delete_copies},
    {"keep_newest", DuplicateAction::keep_newest},
    {"keep_oldest", DuplicateAction::keep_oldest},
}};

const std::string* option(const jobs::JobRequest& request, std::string_view key) {
  const auto found = request.options.find(std::string(key));
  return found == request.options.end() ? nullptr : &found->second;
}

std::string group_fault(size_t index, std::string_view what) {
  return "group " + std::to_string(index + 1) + " " + std::string(what);
}

}  // namespace

const char* compare_method_word(DuplicateCompareMethod method) {
  switch (method) {
    case DuplicateCompareMethod::name:
      return "Name";
    case DuplicateCompareMethod::size:
      return "Size";
    case DuplicateCompareMethod::content_hash:
      break;
  }
  return "ContentHash";
}

std::vector<std::string> parse_custom_extensions(std::string_view text) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(",; ", start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view piece = text::trim(text.substr(start, end - start));
    if (!piece.empty()) {
      while (!piece.empty() && piece.front() == '.') {
        piece.remove_prefix(1);
      }
      entries.push_back(text::ascii_lower(piece));
    }
    start = end + 1;
  }
  return entries;
}

Result<std::vector<DuplicatePlanGroup>> parse_cleanup_plan(std::string_view text) {
  Result<Json> parsed = parse_strict_json(text);
  if (!parsed) {
    return make_error(parsed.error());
  }
  if (!parsed->is_array()) {
    return make_error("the plan is not a JSON array");
  }
  std::vector<DuplicatePlanGroup> groups;
  for (size_t i = 0; i < parsed->size(); ++i) {
    const Json& element = (*parsed)[i];
    if (!element.is_object()) {
      return make_error(group_fault(i, "is not an object"));
    }
    const auto keeper = element.find("keeper");
    const auto targets = element.find("targets");
    if (keeper == element.end()) {
      return make_error(group_fault(i, "has no \"keeper\""));
    }
    if (targets == element.end()) {
      return make_error(group_fault(i, "has no \"targets\""));
    }
    if (!keeper->is_string()) {
      return make_error(group_fault(i, "has a \"keeper\" that is not a string"));
    }
    if (!targets->is_array()) {
      return make_error(group_fault(i, "has \"targets\" that are not a list"));
    }
    DuplicatePlanGroup group{.keeper = keeper->get<std::string>(), .targets = {}};
    for (const Json& target : *targets) {
      if (!target.is_string()) {
        return make_error(group_fault(i, "has a target that is not a string"));
      }
      group.targets.push_back(target.get<std::string>());
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

Result<DuplicateFinderOptions> read_duplicate_finder_options(const jobs::JobRequest& request) {
  if (request.inputs.empty()) {
    return make_error("Choose at least one folder to scan.");
  }
  DuplicateFinderOptions options;
  if (const std::string* value = option(request, "compare_method")) {
    const auto method = pick(*value, kMethods);
    if (!method) {
      return make_error("Unknown comparison method '" + *value + "'.");
    }
    options.compare_method = *method;
  }
  if (const std::string* value = option(request, "file_scope")) {
    const auto scope = pick(*value, kScopes);
    if (!scope) {
      return make_error("Unknown file scope '" + *value + "'.");
    }
    options.file_scope = *scope;
  }
  if (const std::string* value = option(request, "custom_extensions")) {
    options.custom_extensions = parse_custom_extensions(*value);
  }
  if (options.file_scope == DuplicateFileScope::custom && options.custom_extensions.empty()) {
    return make_error("Enter at least one file extension.");
  }
  if (const std::string* value = option(request, "action")) {
    const auto action = pick(*value, kActions);
    if (!action) {
      return make_error("Unknown duplicate action '" + *value + "'.");
    }
    options.action = *action;
  }
  if (const std::string* value = option(request, "move_folder"); value && !text::is_blank(*value)) {
    options.move_folder = std::filesystem::path(std::string(text::trim(*value)));
  }
  if (options.action == DuplicateAction::move) {
    if (!options.move_folder) {
      return make_error("Choose a folder to move duplicates into.");
    }
    if (!platform::can_name_file(options.move_folder->native()) ||
        platform::status_following(*options.move_folder).kind != platform::FileKind::directory) {
      return make_error("The move destination folder does not exist.");
    }
    if (platform::is_protected_location(*options.move_folder)) {
      return make_error("The move destination folder is protected.");
    }
  }
  if (const std::string* value = option(request, "apply_plan_json");
      value && !text::is_blank(*value)) {
    auto plan = parse_cleanup_plan(text::trim(*value));
    if (!plan) {
      return make_error("Invalid cleanup plan: " + plan.error());
    }
    options.plan = std::move(*plan);
  }
  options.folders = request.inputs;
  return options;
}

}  // namespace corvanthel::tools
