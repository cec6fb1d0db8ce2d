// Where a helper program is: the override folder, the application's own folder, a system copy
// that set-up accepted, the application's "tools" folder, the downloaded-tools folder, or the
// bare name searched on PATH; and whether it is ready to run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/platform/platform_profile.hpp"
#include "core/runtime/catalog.hpp"

namespace corvanthel::runtime {

// The folder that holds the running program; "." when it cannot be found.
std::filesystem::path default_bundle_root();

// CORVANTHEL_TOOLS_DIR when set, valid and not blank after trimming (used untrimmed).
std::optional<std::filesystem::path> tools_dir_override();

// The application data folder joined with "downloaded-tools" and the platform's subfolder.
std::filesystem::path downloaded_tools_dir(
    const platform::PlatformProfile& profile = platform::current_profile());

// "https://" host "/corvanthel/downloads": the official downloads location, no trailing "/".
std::string official_downloads_location();

// Everything resolution reads besides the disk, so the pure rules can run with either profile.
struct ResolutionSettings {
  const platform::PlatformProfile* profile = &platform::current_profile();
  std::optional<std::filesystem::path> tools_dir_override;
  std::filesystem::path downloaded_tools_dir;
  bool force_bundled_tools = false;

  // Read from the environment and the application data folder, for the current profile.
  static ResolutionSettings from_environment();
};

// The catalog allows a system copy (system_eligible) and the installed-versions record says
// one was accepted (system=true); false when CORVANTHEL_FORCE_BUNDLED_TOOLS is set.
bool use_system_helper(const Catalog& catalog, std::string_view section,
                       const ResolutionSettings& settings);
bool use_system_helper(const Catalog& catalog, std::string_view section);

// The installed program file of a tool section inside `folder`; none for a non-tool section.
std::optional<std::filesystem::path> helper_install_destination(
    const std::filesystem::path& folder, std::string_view section,
    const platform::PlatformProfile& profile = platform::current_profile());

// The helper's file name with the platform's executable suffix (kept when already there).
std::string helper_install_file_name(
    std::string_view name, const platform::PlatformProfile& profile = platform::current_profile());

// A file of more than 0 bytes, and the platform's proof file beside it where one is listed.
bool is_installed_helper_valid(
    std::string_view section, const std::filesystem::path& path,
    const platform::PlatformProfile& profile = platform::current_profile());

// Never fails; the last resort is the bare name.
std::filesystem::path resolve_helper_path(std::string_view name,
                                          const std::filesystem::path& bundle_root,
                                          const ResolutionSettings& settings);
std::filesystem::path resolve_helper_path(std::string_view name,
                                          const std::filesystem::path& bundle_root);

// The in-process "where": PATH's absolute entries hold `name` as an executable regular file.
bool found_on_path(std::string_view name);

bool is_helper_ready(std::string_view name, const std::filesystem::path& bundle_root,
                     const ResolutionSettings& settings);
bool is_helper_ready(std::string_view name, const std::filesystem::path& bundle_root);

// The resolved path when the helper is ready; none otherwise.
std::optional<std::filesystem::path> ready_helper_path(std::string_view name,
                                                       const std::filesystem::path& bundle_root);

struct HelperResolution {
  std::string name;
  std::string catalog_section;
  std::optional<std::string> bundled_relative_path;
  std::string cache_path;
  std::optional<std::string> download_url;
  bool system_eligible = false;
  std::optional<std::string> resolved_path;
};

HelperResolution build_helper_resolution(const Catalog& catalog, std::string_view name,
                                         const std::filesystem::path& bundle_root,
                                         const ResolutionSettings& settings);
HelperResolution build_helper_resolution(const Catalog& catalog, std::string_view name,
                                         const std::filesystem::path& bundle_root);

Json to_json(const HelperResolution& resolution);

}  // namespace corvanthel::runtime
