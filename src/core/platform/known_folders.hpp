// The user's known folders (XDG user dirs), only when they exist.
#pragma once

#include <filesystem>
#include <optional>

#include "core/platform/platform_profile.hpp"

namespace corvanthel::platform {

enum class KnownFolder { desktop = 1, downloads, documents, pictures, videos, music };

// The folder, when the user has one and it is an existing directory.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

// HOME, when set and not blank.
std::optional<std::filesystem::path> home_dir();

// XDG_CONFIG_HOME when set, valid and absolute, else HOME + "/.config"; none without HOME.
std::optional<std::filesystem::path> config_home();

// The folder a browser table row starts from; none when its variable is unset, not valid
// text or blank.
std::optional<std::filesystem::path> browser_profile_base(BrowserProfileBase base);

// The per-user application data location: LOCALAPPDATA when set as valid text, else
// XDG_DATA_HOME when absolute, else HOME + "/.local/share"; none without any of them.
std::optional<std::filesystem::path> local_app_data_dir();

// TMPDIR when set and not blank, else "/tmp".
std::filesystem::path temp_dir();

}  // namespace corvanthel::platform
