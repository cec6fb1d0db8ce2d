// Typed argument reading.
#include "core/commands/command_args.hpp"

#include "core/platform/file_names.hpp"

namespace corvanthel::commands {
namespace {

// Turns one command's JSON arguments into typed values, or into an error that names the command
// and the key. The readers look a key up through one private lookup, check its JSON type and copy
// the value out. Path readers add a check on the file name, and a nested object becomes a reader
// of its own that carries the key path along.
constexpr std::string_view kNotTextListProblem = "expected an array of strings";
constexpr std::string_view kNotTextMapProblem = "expected an object whose values are strings";

}  // namespace

CommandArgs::CommandArgs(std::string command, const Json& args, std::string key_prefix)
    : command_(std::move(command)), args_(args), key_prefix_(std::move(key_prefix)) {}

// The prefix holds the path of enclosing records, so reading "url" inside record "job" reports
// `job.url`.
Error CommandArgs::error(std::string_view key, std::string_view problem) const {
  return make_error("invalid args `" + key_prefix_ + std::string(key) + "` for command `" +
                    command_ + "`: " + std::string(problem));
}

// Arguments that are no object look the same as a missing key. The pointer leads into args_ and is
// valid only as long as this reader. A key set to null is found, so callers handle null
// themselves.
const Json* CommandArgs::find(std::string_view key) const {
  if (!args_.is_object()) {
    return nullptr;
  }
  const auto it = args_.find(std::string(key));
  return it == args_.end() ? nullptr : &*it;
}

bool CommandArgs::has(std::string_view key) const {
  const Json* value = find(key);
  return value != nullptr && !value->is_null();
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) {
    return error(key, kMissingKeyProblem);
  }
  // Null is refused here with the type error, unlike in optional_text, which takes it as absent.
  if (!value->is_string()) {
    return error(key, "expected a string");
  }
  return value->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr || value->is_null()) {
    return std::optional<std::string>{};
  }
  if (!value->is_string()) {
    return error(key, "expected a string or null");
  }
  return std::optional<std::string>{value->get<std::string>()};
}

Result<std::vector<std::string>> CommandArgs::text_list(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) {
    return error(key, kMissingKeyProblem);
  }
  if (!value->is_array()) {
    return error(key, kNotTextListProblem);
  }
  std::vector<std::string> items;
  items.reserve(value->size());
  for (const Json& item : *value) {
    // One item of another type fails the whole list; no partial list is returned.
    if (!item.is_string()) {
      return error(key, kNotTextListProblem);
    }
    items.push_back(item.get<std::string>());
  }
  return items;
}

Result<std::map<std::string, std::string>> CommandArgs::text_map(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) {
    return error(key, kMissingKeyProblem);
  }
  if (!value->is_object()) {
    return error(key, kNotTextMapProblem);
  }
  std::map<std::string, std::string> items;
  for (const auto& [name, item] : value->items()) {
    if (!item.is_string()) {
      return error(key, kNotTextMapProblem);
    }
    items[name] = item.get<std::string>();
  }
  return items;
}

Result<std::string> CommandArgs::path(std::string_view key, std::string_view unusable) const {
  Result<std::string> value = text(key);
  // A missing key or wrong type keeps its own error from text; only a string that cannot name a
  // file gets the caller's wording.
  if (value && !platform::can_name_file(*value)) {
    return make_error(std::string(unusable));
  }
  return value;
}

Result<std::vector<std::string>> CommandArgs::paths_naming_files(std::string_view key) const {
  Result<std::vector<std::string>> values = text_list(key);
  if (!values) {
    return values;
  }
  // Dropped entries leave no trace, so positions may differ from the JSON array and the list may
  // end up empty without an error.
  std::erase_if(*values, [](const std::string& value) { return !platform::can_name_file(value); });
  return values;
}

Result<CommandArgs> CommandArgs::record(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) {
    return error(key, kMissingKeyProblem);
  }
  if (!value->is_object()) {
    return error(key, "expected an object");
  }
  // The new reader copies the object, so it may outlive this one, and the added dot lets nested
  // records build paths such as "a.b.".
  return CommandArgs(command_, *value, key_prefix_ + std::string(key) + ".");
}

std::string unknown_command_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace corvanthel::commands
