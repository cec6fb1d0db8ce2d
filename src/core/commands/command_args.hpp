// Reads a command's JSON arguments by key into typed values; each failure is the shell's
// argument error naming the command and the key.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::commands {

// The problem CommandArgs::error names for a key the arguments lack.
inline constexpr std::string_view kMissingKeyProblem = "missing required key";

class CommandArgs {
 public:
  // `where` names the command (and, for a record, the key path inside it).
  CommandArgs(std::string command, const Json& args, std::string key_prefix = "");

  Result<std::string> text(std::string_view key) const;
  // A missing key or null is absent.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::vector<std::string>> text_list(std::string_view key) const;
  Result<std::map<std::string, std::string>> text_map(std::string_view key) const;
  // A text that names a file. One that no file can have (platform::can_name_file) is refused
  // with `unusable`, the command's own words for a path it cannot use, so that no system call
  // sees it cut short.
  Result<std::string> path(std::string_view key, std::string_view unusable) const;
  // A list of such texts, without those no file can have: they name no file.
  Result<std::vector<std::string>> paths_naming_files(std::string_view key) const;
  // A JSON object, read field by field by the record's own reader.
  Result<CommandArgs> record(std::string_view key) const;

  bool has(std::string_view key) const;
  const Json& json() const { return args_; }
  const std::string& command() const { return command_; }

  Error error(std::string_view key, std::string_view problem) const;

 private:
  const Json* find(std::string_view key) const;

  std::string command_;
  Json args_;
  std::string key_prefix_;
};

// The shell's answer to a name the table does not know.
std::string unknown_command_text(std::string_view name);

}  // namespace corvanthel::commands
