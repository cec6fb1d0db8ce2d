// The Windows-shaped profile as plain data.
#include "kit/profile_fixtures.hpp"

namespace corvanthel::testing {

using platform::BrowserProfileBase;

const platform::PlatformProfile& windows_shaped_profile() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference. The designated initializers must follow the order in which the members are
  // declared. The two helpers differ on purpose in shape: qpdf is proved by a library beside the
  // program and has no alternate, while gs is proved by its own program file and has a second name
  // to fall back on.
  static const platform::PlatformProfile profile{
      .name = "windows",
      .catalog_keys = {{"path_windows_arm64", "zip_windows_arm64"}, {"path_windows", "zip_windows"}},
      .installer_key = "path_windows_arm64",
      .downloaded_tools_subfolder = "windows",
      .executable_suffix = ".exe",
      .helper_program_files = {{"qpdf", "qpdf/bin/qpdf.exe"}, {"gs", "gs/bin/gswin64c.exe"}},
      .helper_alternate_program_files = {{"gs", {"gs/bin/gswin64.exe"}}},
      .helper_proof_files = {{"qpdf", "qpdf/bin/qpdf30.dll"}, {"gs", "gs/bin/gswin64c.exe"}},
      .finds_helpers_beside_program = false,
      .helper_providers = {},
      .cookie_browsers =
          {
              {BrowserProfileBase::local_app_data, "Google/Chrome/User Data", "chrome",
               "Google Chrome"},
              {BrowserProfileBase::local_app_data, "Microsoft/Edge/User Data", "edge",
               "Microsoft Edge"},
              {BrowserProfileBase::local_app_data, "BraveSoftware/Brave-Browser/User Data",
               "brave", "Brave"},
              {BrowserProfileBase::user_profile, "AppData/Roaming/Mozilla/Firefox", "firefox",
               "Firefox"},
          },
  };
  return profile;
}

}  // namespace corvanthel::testing
