// Reading the temporary files cleaner's options in the fixed order of its refusals.
#include "core/tools/housekeeping/temp_cleaner_options.hpp"

#include <array>

#include "core/json.hpp"
#include "core/strict_json.hpp"
#include "core/text.hpp"
#include "core/tools/housekeeping/temp_cleaner_categories.hpp"

namespace corvanthel::tools {
namespace {

// Turns a cleaner job request into checked options and words the sentence that says what the job
// will do. The request is read against the declaration table first, and its failures are then
// asked for one at a time, so the first refusal follows a fixed order: preset, missing categories,
// action, plan, unknown category. A plan is JSON text whose entries may be objects or arrays. It
// is parsed strictly, and the same text is scanned again to tell where a bad entry ends.
constexpr jobs::OptionChoice kTempScanPresets[] = {
    {"shallow", static_cast<int>(TempScanPreset::shallow)},
    {"normal", static_cast<int>(TempScanPreset::normal)},
    {"deep", static_cast<int>(TempScanPreset::deep)},
};

// The codes are the enum values as int, and the request reader turns them back with
// choice<TempCleanerAction>.
constexpr jobs::OptionChoice kTempCleanerActions[] = {
    {"scan", static_cast<int>(TempCleanerAction::scan)},
    {"cleanup", static_cast<int>(TempCleanerAction::cleanup)},
};

// The two words trimmed and lowered, refused with the word so read; "category_ids" a comma
// list; "apply_plan_json" parsed unless blank.
constexpr jobs::OptionDeclaration kTempCleanerOptions[] = {
    {.key = "scan_preset",
     .kind = jobs::OptionKind::choice,
     .is_trimmed = true,
     .is_lowered = true,
     .choices = kTempScanPresets,
     .default_code = static_cast<int>(TempScanPreset::normal),
     .refusal = "Unknown scan preset '{}'."},
    {.key = "category_ids"},
    {.key = "action",
     .kind = jobs::OptionKind::choice,
     .is_trimmed = true,
     .is_lowered = true,
     .choices = kTempCleanerActions,
     .default_code = static_cast<int>(TempCleanerAction::scan),
     .refusal = "Unknown temp cleaner action '{}'."},
    {.key = "apply_plan_json"},
};

// Line and column (from 1, the column in characters) of a byte offset.
std::string position_text(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i <= offset && i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (text[i] == '\n') {
      ++line;
      // Bytes of the form 10xxxxxx continue a UTF-8 character and are passed over, so "é" takes
      // one column although it has two bytes.
      column = 0;
    } else if ((byte & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Byte offsets of the last character of each element of the top-level array.
std::vector<std::size_t> element_ends(std::string_view text) {
  // Relies on the text having parsed as an array already, so brackets balance and the first one
  // opens the top level. `last` follows the latest byte that is neither blank nor a separator of
  // elements. For `[1, {"a":2}]` the ends are 1 and 10: the comma at depth 1 closes the first
  // element, the final bracket the second.
  std::vector<std::size_t> ends;
  int depth = 0;
  bool in_string = false;
  bool is_escaped = false;
  std::size_t last = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Brackets and commas inside a string are text and must not change the depth. After a
    // backslash the next character is skipped, so an escaped quote does not close the string.
    if (in_string) {
      if (is_escaped) {
        is_escaped = false;
      } else if (c == '\\') {
        is_escaped = true;
      } else if (c == '"') {
        in_string = false;
        last = i;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
      if (depth == 0) {
        // An empty array still gives one end, 0. It is not used, because the caller counts the
        // parsed elements.
        ends.push_back(last);  // the array's own end: the last element ended before it
        break;
      }
      last = i;
    } else if (c == ',' && depth == 1) {
      // Deeper commas separate the members of one element and are passed over.
      ends.push_back(last);
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      last = i;
    }
  }
  return ends;
}

Result<std::vector<std::string>> text_list(const Json& value, std::string_view what) {
  if (!value.is_array()) {
    return make_error(json_invalid_type_text(value, "a sequence") + " in " + std::string(what));
  }
  std::vector<std::string> out;
  // The first item that is not a string fails the whole list. An empty array is a valid, empty
  // list.
  for (const Json& item : value) {
    if (!item.is_string()) {
      return make_error(json_invalid_type_text(item, "a string") + " in " + std::string(what));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

// A list read into `into` when the element holds it.
Result<void> read_plan_text_list(const Json& value, std::string_view name,
                                 std::vector<std::string>& into) {
  Result<std::vector<std::string>> list = text_list(value, name);
  if (!list) {
    return make_error(list.error());
  }
  // Written only on success, so a failed read leaves the entry's list as it was.
  into = std::move(*list);
  return {};
}

// {"category_id", "root_path", "root_paths"?, "root_ids"?}
Result<TempCleanupPlanEntry> plan_entry_from_object(const Json& element) {
  TempCleanupPlanEntry entry;
  const auto category = element.find("category_id");
  const auto root = element.find("root_path");
  const auto roots = element.find("root_paths");
  const auto ids = element.find("root_ids");
  // Both required fields are looked for before any type is checked: {"root_path": 1} is answered
  // with the missing category_id, not with the wrong type.
  if (category == element.end()) {
    return make_error(json_missing_field_text("category_id"));
  }
  if (root == element.end()) {
    return make_error(json_missing_field_text("root_path"));
  }
  if (!category->is_string()) {
    return make_error(json_invalid_type_text(*category, "a string"));
  }
  if (!root->is_string()) {
    return make_error(json_invalid_type_text(*root, "a string"));
  }
  entry.category_id = category->get<std::string>();
  entry.root_path = root->get<std::string>();
  // Only a missing key counts as left out; a null is present, is no array and is refused. Keys
  // other than the four are not looked at.
  if (roots != element.end()) {
    if (Result<void> read = read_plan_text_list(*roots, "root_paths", entry.root_paths); !read) {
      return std::move(read).take_error();
    }
  }
  if (ids != element.end()) {
    if (Result<void> read = read_plan_text_list(*ids, "root_ids", entry.root_ids); !read) {
      return std::move(read).take_error();
    }
  }
  return entry;
}

// [category_id, root_path, root_paths?, root_ids?]
Result<TempCleanupPlanEntry> plan_entry_from_array(const Json& element) {
  TempCleanupPlanEntry entry;
  // Checked first, because the lines below index the first two elements without a further test.
  if (element.size() < 2 || element.size() > 4) {
    return make_error("invalid length " + std::to_string(element.size()) +
                      ", expected 2 to 4 elements");
  }
  if (!element[0].is_string() || !element[1].is_string()) {
    // Names the first of the two that is at fault: ["user_temp", 5] reports the 5.
    return make_error(
        json_invalid_type_text(element[0].is_string() ? element[1] : element[0], "a string"));
  }
  entry.category_id = element[0].get<std::string>();
  entry.root_path = element[1].get<std::string>();
  if (element.size() >= 3) {
    if (Result<void> read = read_plan_text_list(element[2], "root_paths", entry.root_paths);
        !read) {
      return std::move(read).take_error();
    }
  }
  // Positions are fixed, so an entry with root_ids but no root_paths has to carry an empty array
  // in third place.
  if (element.size() == 4) {
    if (Result<void> read = read_plan_text_list(element[3], "root_ids", entry.root_ids); !read) {
      return std::move(read).take_error();
    }
  }
  return entry;
}

Result<TempCleanupPlanEntry> plan_entry_from(const Json& element) {
  if (element.is_object()) {
    return plan_entry_from_object(element);
  }
  if (element.is_array()) {
    return plan_entry_from_array(element);
  }
  return make_error(json_invalid_type_text(element, "a plan entry"));
}

}  // namespace

Result<std::vector<TempCleanupPlanEntry>> parse_temp_cleanup_plan(std::string_view text) {
  Result<Json> parsed = parse_strict_json(text);
  if (!parsed) {
    return make_error(parsed.error());
  }
  if (!parsed->is_array()) {
    return make_error(json_invalid_type_text(*parsed, "a sequence"));
  }
  // Taken from the same text that was parsed, so the end at index i belongs to element i.
  const std::vector<std::size_t> ends = element_ends(text);
  std::vector<TempCleanupPlanEntry> entries;
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    const Json& element = (*parsed)[i];
    const std::string where = i < ends.size() ? position_text(text, ends[i]) : "";
    Result<TempCleanupPlanEntry> entry = plan_entry_from(element);
    if (!entry) {
      // One bad entry refuses the whole plan. The position is that of the entry's last character,
      // not of the field at fault.
      return make_error(entry.error() + " " + where);
    }
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::span<const jobs::OptionDeclaration> temp_cleaner_option_declarations() {
  // The table has static storage, so the span stays valid after the call.
  return kTempCleanerOptions;
}

Result<TempFilesCleanerOptions> read_temp_files_cleaner_request(const jobs::JobRequest& request) {
  // A wrong word does not stop the reading here; it comes out at the check for its key. With a bad
  // preset, no categories and a bad action, the answer is about the preset.
  const jobs::JobOptions read = jobs::read_job_options(request, kTempCleanerOptions);
  if (auto checked = read.check("scan_preset"); !checked) {
    return std::move(checked).take_error();
  }
  TempFilesCleanerOptions options;
  options.scan_preset = read.choice<TempScanPreset>("scan_preset");
  if (read.is_sent("category_ids")) {
    options.category_ids = text::split_comma_list(read.text("category_ids"));
  }
  // Covers both an option that was not sent and one whose text yields no ids.
  if (options.category_ids.empty()) {
    return make_error("Choose at least one category to scan.");
  }
  if (auto checked = read.check("action"); !checked) {
    return std::move(checked).take_error();
  }
  options.action = read.choice<TempCleanerAction>("action");
  // A blank plan is no error and leaves the entries empty, even for a cleanup.
  if (const std::string& plan = read.text("apply_plan_json"); !text::trim(plan).empty()) {
    Result<std::vector<TempCleanupPlanEntry>> entries = parse_temp_cleanup_plan(plan);
    if (!entries) {
      return make_error("Could not read cleanup plan: " + entries.error());
    }
    options.plan_entries = std::move(*entries);
  }
  for (const std::string& id : options.category_ids) {
    // Ids are looked up only after the plan was read, so a broken plan is reported before an
    // unknown category.
    if (!temp_cleanup_category(id)) {
      return make_error("Unknown category '" + id + "'.");
    }
    std::vector<std::filesystem::path> roots = temp_cleanup_category_roots(id);
    // A valid category without roots gets no key, so a lookup in allowed_roots can miss for an id
    // that passed. A repeated id writes its own key again.
    if (!roots.empty()) {
      options.allowed_roots[id] = std::move(roots);
    }
  }
  return options;
}

std::string_view temp_preset_word(TempScanPreset preset) {
  switch (preset) {
    case TempScanPreset::shallow:
      return "shallow";
    case TempScanPreset::normal:
      return "normal";
    case TempScanPreset::deep:
      // Leaves the switch for the return below, which also gives every path through the function a
      // value.
      break;
  }
  return "deep";
}

Result<std::string> plan_temp_files_cleaner(const TempFilesCleanerOptions& options) {
  // Only 1 takes the singular: "1 temporary storage category", but "0 temporary storage
  // categories".
  const auto categories = [](std::size_t count) {
    return std::to_string(count) + " temporary storage categor" + (count == 1 ? "y" : "ies");
  };
  // A cleanup without plan entries is worded as a scan. The cleanup sentence counts plan entries,
  // the other one chosen ids: two ids and the default preset give "Scan 2 temporary storage
  // categories using a normal scan."
  if (options.action == TempCleanerAction::cleanup && !options.plan_entries.empty()) {
    return "Clean up " + categories(options.plan_entries.size()) + ".";
  }
  return "Scan " + categories(options.category_ids.size()) + " using a " +
         std::string(temp_preset_word(options.scan_preset)) + " scan.";
}

}  // namespace corvanthel::tools
