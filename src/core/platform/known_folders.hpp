// The user's known folders (XDG user dirs), only when they exist.
#pragma once

#include <filesystem>
#include <optional>

namespace corvanthel::platform {

enum class KnownFolder { desktop = 1, downloads, documents, pictures, videos, music };

// The folder, when the user has one and it is an existing directory.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

// HOME, when set and not blank.
std::optional<std::filesystem::path> home_dir();

// TMPDIR when set and not blank, else "/tmp".
std::filesystem::path temp_dir();

}  // namespace corvanthel::platform
