// XDG user dirs: $XDG_CONFIG_HOME/user-dirs.dirs, else the usual folder names under HOME.
#include "core/platform/known_folders.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "core/platform/environment.hpp"
#include "core/text.hpp"

namespace corvanthel::platform {
namespace {

// Finds the user's folders from environment variables and the user-dirs.dirs file. known_folder
// needs HOME first, then pairs the requested folder with a variable and a default name, lets a
// usable entry in the file replace the default, and checks the result on disk. The other lookups
// read only the environment and do not check that the folder exists. Nothing is cached, so each
// call sees the current environment and file.
struct FolderNames {
  const char* variable;
  const char* fallback;
};

FolderNames names_of(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::desktop:
      return {"XDG_DESKTOP_DIR", "Desktop"};
    case KnownFolder::downloads:
      return {"XDG_DOWNLOAD_DIR", "Downloads"};
    case KnownFolder::documents:
      return {"XDG_DOCUMENTS_DIR", "Documents"};
    case KnownFolder::pictures:
      return {"XDG_PICTURES_DIR", "Pictures"};
    case KnownFolder::videos:
      return {"XDG_VIDEOS_DIR", "Videos"};
    case KnownFolder::music:
      return {"XDG_MUSIC_DIR", "Music"};
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return {"", ""};
}

// The value of VARIABLE in user-dirs.dirs ("$HOME/Desktop" or an absolute path), if any.
std::optional<std::filesystem::path> from_user_dirs(const std::string& variable,
                                                    const std::filesystem::path& home) {
  std::ifstream in(config_home().value_or(home / ".config") / "user-dirs.dirs", std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string contents = buffer.str();
  std::optional<std::filesystem::path> found;
  text::KeyValueLine pair;
  for (std::string_view line : text::content_lines(contents)) {
    // The scan does not stop at a match, so when a variable is listed twice the last usable entry
    // wins.
    if (!text::split_key_value(line, pair) || pair.key != variable) {
      continue;
    }
    std::string value = pair.value;
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (text::starts_with(value, "$HOME")) {
      // Leading slashes must go, because joining an absolute path with operator/ would discard
      // home. "$HOME/Desktop" leaves "/Desktop", then "Desktop", and gives home / "Desktop".
      std::string rest = value.substr(5);
      while (!rest.empty() && rest.front() == '/') {
        rest.erase(0, 1);
      }
      found = rest.empty() ? home : home / rest;
    } else if (!value.empty() && value.front() == '/') {
      // Other relative values are passed over and leave an earlier match in place.
      found = std::filesystem::path(value);
    }
  }
  // A folder set to HOME itself means "not set up" for the XDG tools.
  if (found && *found == home) {
    return std::nullopt;
  }
  return found;
}

bool is_existing_directory(const std::filesystem::path& path) {
  // The error_code overload makes a path that cannot be examined count as no directory instead of
  // throwing.
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

std::optional<std::filesystem::path> home_dir() { return env_path("HOME"); }

std::optional<std::filesystem::path> config_home() {
  // A relative value is treated as unset, and the search goes on to HOME.
  if (auto xdg = env_path("XDG_CONFIG_HOME"); xdg && xdg->is_absolute()) {
    return *xdg;
  }
  if (auto home = home_dir()) {
    return *home / ".config";
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> browser_profile_base(BrowserProfileBase base) {
  switch (base) {
    case BrowserProfileBase::local_app_data:
      return env_path("LOCALAPPDATA");
    case BrowserProfileBase::user_profile:
      return env_path("USERPROFILE");
    case BrowserProfileBase::config_home:
      return config_home();
    case BrowserProfileBase::home:
      return home_dir();
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> known_folder(KnownFolder folder) {
  // HOME is required even when user-dirs.dirs would name an absolute folder.
  const auto home = home_dir();
  if (!home) {
    return std::nullopt;
  }
  const FolderNames names = names_of(folder);
  std::filesystem::path candidate = *home / names.fallback;
  if (auto configured = from_user_dirs(names.variable, *home)) {
    candidate = *configured;
  }
  // The check applies to the final choice only: when a configured folder is missing the answer is
  // none, and the default name is not tried in its place.
  if (!is_existing_directory(candidate)) {
    return std::nullopt;
  }
  return candidate;
}

std::optional<std::filesystem::path> local_app_data_dir() {
  if (auto local = env_path("LOCALAPPDATA")) {
    return *local;
  }
  if (auto xdg = env_path("XDG_DATA_HOME"); xdg && xdg->is_absolute()) {
    return *xdg;
  }
  if (auto home = home_dir()) {
    return *home / ".local" / "share";
  }
  return std::nullopt;
}

std::filesystem::path temp_dir() {
  if (auto tmp = env_path("TMPDIR")) {
    return *tmp;
  }
  return "/tmp";
}

}  // namespace corvanthel::platform
