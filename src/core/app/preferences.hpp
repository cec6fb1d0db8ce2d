// The page's settings: a flat text map in "preferences-v1.txt".
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "core/commands/command.hpp"
#include "core/result.hpp"

namespace corvanthel::app {

using PreferencesMap = std::map<std::string, std::string>;

inline constexpr const char* kPreferencesFile = "preferences-v1.txt";

// The largest preferences file read or written, in bytes; a save that would pass it is refused.
inline constexpr std::size_t kMaxPreferencesBytes = 4 * 1024 * 1024;
inline constexpr const char* kPreferencesTooLargeText =
    "These preferences are too large to save: together they would take more than 4 MiB. "
    "Nothing was changed.";

PreferencesMap parse_preferences_text(std::string_view text);
PreferencesMap default_preferences();
std::string preferences_file_text(const PreferencesMap& values);
Result<void> write_preferences(const std::filesystem::path& folder, const PreferencesMap& values);
Result<PreferencesMap> load_preferences(const std::filesystem::path& folder);

struct PreferencesSnapshot {
  std::string default_file_ordering;
  PreferencesMap values;
};

Json to_json(const PreferencesSnapshot& snapshot);

Result<PreferencesSnapshot> get_preferences();
Result<void> save_preferences(const PreferencesMap& values);

// A name the reader gives back as written: no "=", no white space at either end, not "#" or
// ";" first. The empty name passes.
Result<void> check_preference_name(std::string_view name);

Result<Json> get_preferences_command(const commands::CommandContext& context,
                                     const commands::CommandArgs& args);
Result<Json> save_preferences_command(const commands::CommandContext& context,
                                      const commands::CommandArgs& args);

}  // namespace corvanthel::app
