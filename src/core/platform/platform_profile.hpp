// The platform's names in one value: catalog keys, folders, program file names.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvanthel::platform {

struct CatalogKeyPair {
  std::string path_key;
  std::string zip_key;
};

// The folder a browser's profile folder is found under.
enum class BrowserProfileBase { local_app_data = 1, user_profile, config_home, home };

// One browser whose sign-in cookies yt-dlp can read: found when `folder` below its base
// is a directory.
struct CookieBrowserRow {
  BrowserProfileBase base = BrowserProfileBase::home;
  std::string folder;
  std::string ytdlp_key;
  std::string label;
};

struct PlatformProfile {
  std::string name;  // AppInfo.platform
  // Key pairs of a tool section, most specific first; the first pair whose path key the
  // section holds is used, else the first pair.
  std::vector<CatalogKeyPair> catalog_keys;
  std::string installer_key;               // the "app" section's installer path key
  std::string downloaded_tools_subfolder;  // "linux"
  std::string executable_suffix;           // "" here; ".exe" where programs carry one
  // Helper name -> program file relative to a tools folder, where it differs from
  // the name plus the executable suffix.
  std::map<std::string, std::string> helper_program_files;
  // Helper name -> further program files tried after helper_program_files, in order.
  std::map<std::string, std::vector<std::string>> helper_alternate_program_files;
  // Helper name -> the file inside an unpacked archive that proves the helper whole
  // (relative to the tools folder); the program file itself where nothing more is needed.
  std::map<std::string, std::string> helper_proof_files;
  // Whether a helper program lying right beside the running program counts as the
  // application's own copy (after the catalog's platform path).
  bool finds_helpers_beside_program = false;
  // Helper name -> what puts it on this system, as the sentence part before ", then choose
  // Try again."; a helper not listed has no advice beyond the set-up.
  std::map<std::string, std::string> helper_providers;
  // Browsers looked for, in order: where the platform's yt-dlp looks for their cookies.
  std::vector<CookieBrowserRow> cookie_browsers;
};

const PlatformProfile& linux_profile();

// The profile of the running build.
const PlatformProfile& current_profile();

}  // namespace corvanthel::platform
