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

// Turns a job request's text options into a DuplicateFinderOptions, or into the message of the
// first refusal. The tables tie each accepted word to an enum value, and one declaration array
// serves both for publishing the options and for reading them. The reader checks a choice before
// it takes its value, and uses the extension and plan parsers for the two options that have a
// structure of their own. A destination folder is looked up on disk only for a move.
template <typename Enum>
constexpr jobs::OptionChoice duplicate_choice(std::string_view text, Enum value) {
  return {text, static_cast<int>(value)};
}

// The codes are the enum values as int, and the reader asks for them back as the same enum. The
// table's type must therefore match the type used in read.choice.
constexpr jobs::OptionChoice kMethods[] = {
    duplicate_choice("name", DuplicateCompareMethod::name),
    duplicate_choice("size", DuplicateCompareMethod::size),
    duplicate_choice("content_hash", DuplicateCompareMethod::content_hash),
};

constexpr jobs::OptionChoice kScopes[] = {
    duplicate_choice("images", DuplicateFileScope::images),
    duplicate_choice("videos", DuplicateFileScope::videos),
    duplicate_choice("all", DuplicateFileScope::all),
    duplicate_choice("custom", DuplicateFileScope::custom),
};

// The request's word is "delete", but the enum value is delete_copies because delete is a C++
// keyword.
constexpr jobs::OptionChoice kActions[] = {
    duplicate_choice("scan", DuplicateAction::scan),
    duplicate_choice("report", DuplicateAction::report),
    duplicate_choice("move", DuplicateAction::move),
    duplicate_choice("delete", DuplicateAction::delete_copies),
    duplicate_choice("keep_newest", DuplicateAction::keep_newest),
    duplicate_choice("keep_oldest", DuplicateAction::keep_oldest),
};

// The only word listed for the flag include_empty_files.
constexpr jobs::OptionChoice kExactlyTrue[] = {{"true"}};

// "custom_extensions" through parse_custom_extensions; "move_folder" and "apply_plan_json"
// trimmed, a blank one as absent.
constexpr jobs::OptionDeclaration kDuplicateFinderOptions[] = {
    {.key = "compare_method",
     .kind = jobs::OptionKind::choice,
     .choices = kMethods,
     .default_code = static_cast<int>(DuplicateCompareMethod::content_hash),
     .refusal = "Unknown comparison method '{}'."},
    {.key = "file_scope",
     .kind = jobs::OptionKind::choice,
     .choices = kScopes,
     .default_code = static_cast<int>(DuplicateFileScope::all),
     .refusal = "Unknown file scope '{}'."},
    {.key = "custom_extensions"},
    {.key = "action",
     .kind = jobs::OptionKind::choice,
     .choices = kActions,
     .default_code = static_cast<int>(DuplicateAction::report),
     .refusal = "Unknown duplicate action '{}'."},
    {.key = "move_folder", .is_trimmed = true},
    {.key = "apply_plan_json", .is_trimmed = true},
    {.key = "include_empty_files", .kind = jobs::OptionKind::flag, .choices = kExactlyTrue},
};

// Counts groups from 1 for the reader of the message: index 0 with "is not an object" gives "group
// 1 is not an object".
std::string group_fault(size_t index, std::string_view what) {
  return "group " + std::to_string(index + 1) + " " + std::string(what);
}

}  // namespace

// The word for the report's "Comparison" line, which differs from the request's own:
// "content_hash" there is "ContentHash" here.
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

// Splits at commas, semicolons and spaces and lowers ASCII letters. ".JPG, png;" gives "jpg" and
// "png": the gaps between neighbouring separators are skipped. Dots go only from the front, so
// "tar.gz" stays whole. Repeated entries are kept.
std::vector<std::string> parse_custom_extensions(std::string_view text) {
  std::vector<std::string> entries;
  size_t start = 0;
  // start may equal the size, where substr still gives an empty piece; that happens with empty
  // text or a separator at the end. Beyond the size substr would throw, and the step past the last
  // piece ends the loop before that.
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

// Takes a JSON array of objects, each with a "keeper" string and a "targets" list of strings. The
// first fault refuses the whole plan, so no part of a malformed one is applied. Other keys are
// ignored and a group may have no targets. Only the form is checked here; the paths are kept as
// written and not looked up.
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
    // Both lookups are tested against end() before either is read, since an end iterator must not
    // be dereferenced.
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

// The span points at a constant array that lives as long as the program, so callers may keep it.
std::span<const jobs::OptionDeclaration> duplicate_finder_option_declarations() {
  return kDuplicateFinderOptions;
}

// Gives the first refusal only, so the order of the checks decides which message is shown when
// several options are wrong. Moving a check changes that message.
Result<DuplicateFinderOptions> read_duplicate_finder_options(const jobs::JobRequest& request) {
  if (request.inputs.empty()) {
    return make_error("Choose at least one folder to scan.");
  }
  const jobs::JobOptions read = jobs::read_job_options(request, kDuplicateFinderOptions);
  for (std::string_view key : {"compare_method", "file_scope"}) {
    if (auto checked = read.check(key); !checked) {
      return std::move(checked).take_error();
    }
  }
  DuplicateFinderOptions options;
  options.compare_method = read.choice<DuplicateCompareMethod>("compare_method");
  options.file_scope = read.choice<DuplicateFileScope>("file_scope");
  options.custom_extensions = parse_custom_extensions(read.text("custom_extensions"));
  // The extensions are parsed for every scope, but an empty list is refused only for custom, which
  // would have nothing to look for.
  if (options.file_scope == DuplicateFileScope::custom && options.custom_extensions.empty()) {
    return make_error("Enter at least one file extension.");
  }
  // Checked after the scope and its extensions, apart from the other two choices, so a bad scope
  // is told before a bad action.
  if (auto checked = read.check("action"); !checked) {
    return std::move(checked).take_error();
  }
  options.action = read.choice<DuplicateAction>("action");
  // Kept for any action, though only a move needs it and has it checked.
  if (const std::string& folder = read.text("move_folder"); !folder.empty()) {
    options.move_folder = std::filesystem::path(folder);
  }
  if (options.action == DuplicateAction::move) {
    if (!options.move_folder) {
      return make_error("Choose a folder to move duplicates into.");
    }
    // A text that cannot name a file is not passed to the file system; a default status stands in
    // for it. Links are followed, so a link to a folder will do.
    const platform::FileStatus status = platform::can_name_file(options.move_folder->native())
                                            ? platform::status_following(*options.move_folder)
                                            : platform::FileStatus{};
    if (status.kind != platform::FileKind::directory) {
      return make_error("The move destination folder does not exist.");
    }
    // Remembers which folder was seen now. The run passes this identity along with the path when
    // it opens the destination, which may be much later.
    options.move_folder_identity = platform::identity_of(status);
    if (platform::is_protected_location(*options.move_folder)) {
      return make_error("The move destination folder is protected.");
    }
  }
  // A blank option means no plan, and the run then groups the folders itself. The prefix tells the
  // user that the parser's message is about the plan.
  if (const std::string& plan_text = read.text("apply_plan_json"); !plan_text.empty()) {
    auto plan = parse_cleanup_plan(plan_text);
    if (!plan) {
      return make_error("Invalid cleanup plan: " + plan.error());
    }
    options.plan = std::move(*plan);
  }
  options.includes_empty_files = read.flag("include_empty_files");
  options.folders = request.inputs;
  return options;
}

}  // namespace corvanthel::tools
