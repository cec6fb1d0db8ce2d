// Reading the process environment, and the rules for the program's own variables.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvanthel::platform {

// The raw value of a variable, or nothing when it is unset.
std::optional<std::string> get_env(const std::string& name);

// A path-valued variable: counts only when set, valid UTF-8 and not blank after trimming;
// the value is then used untrimmed.
std::optional<std::filesystem::path> env_path(const std::string& name);

// CORVANTHEL_FORCE_BUNDLED_TOOLS: exactly "1", "true" or "yes".
bool force_bundled_tools();

// CORVANTHEL_SKIP_TOOLS_DOWNLOAD: exactly "1".
bool skip_tools_download();

}  // namespace corvanthel::platform
