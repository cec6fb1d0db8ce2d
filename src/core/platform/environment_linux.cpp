// Environment access on Linux.
#include "core/platform/environment.hpp"

#include <cstdlib>

#include "core/text.hpp"

namespace corvanthel::platform {

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  // Copied, because the pointer refers to the environment's own storage. A variable set to nothing
  // gives an empty string, not nullopt.
  return std::string(value);
}

std::optional<std::filesystem::path> env_path(const std::string& name) {
  auto value = get_env(name);
  // The caller cannot tell unset, invalid and blank apart.
  if (!value || !text::is_valid_utf8(*value) || text::is_blank(*value)) {
    return std::nullopt;
  }
  return std::filesystem::path(*value);
}

bool force_bundled_tools() {
  const auto value = get_env("CORVANTHEL_FORCE_BUNDLED_TOOLS");
  // Case counts: "TRUE" gives false, as does an unset variable.
  return value && (*value == "1" || *value == "true" || *value == "yes");
}

bool skip_tools_download() {
  const auto value = get_env("CORVANTHEL_SKIP_TOOLS_DOWNLOAD");
  // Unlike above, "true" is not accepted.
  return value && *value == "1";
}

}  // namespace corvanthel::platform
