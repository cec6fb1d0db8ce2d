// The one rule that keeps the housekeeping tools away from the system's own folders.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace corvanthel::platform {

// Text test only, nothing read from the disk: backslashes read as "/", then one of the exact
// root forms or a prefix of the table (no component boundary: "/usrlocal" matches "/usr").
bool is_protected_path(const std::filesystem::path& path);

// The same test on a path's native text (as a walk builds it), without a path object.
bool is_protected_native(std::string_view native);

// The text test on the path, then on its canonical form when that differs.
bool is_protected_location(const std::filesystem::path& path);

// Tests only: further prefixes under the same rule (an empty list removes them).
void set_extra_protected_prefixes(std::vector<std::string> prefixes);

}  // namespace corvanthel::platform
