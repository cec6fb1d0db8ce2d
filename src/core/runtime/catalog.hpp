// The helper catalog: the INI form, its parser and lookups, the built-in catalog text and the
// installed-versions record that helper installation writes into the downloaded-tools folder.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/platform_profile.hpp"

namespace corvanthel::runtime {

using CatalogSection = std::map<std::string, std::string>;

// Sections of key/value texts; both maps sorted by byte order. A section may have no keys.
struct Catalog {
  std::map<std::string, CatalogSection> sections;
};

// Never fails: lines it cannot use are skipped.
Catalog parse_catalog_ini(std::string_view text);

// Exact, case-sensitive lookup; absent for a missing section or key.
std::optional<std::string> catalog_lookup(const Catalog& catalog, std::string_view section,
                                          std::string_view key);

// The (path key, zip key) pair a section uses on the profile's platform: the first pair whose
// path key the section holds, else the profile's first pair (also for a missing section).
platform::CatalogKeyPair catalog_platform_zip(
    const Catalog& catalog, std::string_view section,
    const platform::PlatformProfile& profile = platform::current_profile());

// The value of the platform path key; absent when the section or the key is absent.
std::optional<std::string> catalog_platform_path(
    const Catalog& catalog, std::string_view section,
    const platform::PlatformProfile& profile = platform::current_profile());

// system_eligible equals "true" in ASCII without regard to case.
bool catalog_system_eligible(const Catalog& catalog, std::string_view section);

// Names of the sections beginning with "tool." (case-sensitive), in the catalog's order.
std::vector<std::string> list_tool_sections(const Catalog& catalog);

// "tool." followed by the helper name.
std::string tool_section_name(std::string_view helper_name);

// The built-in catalog text, whole (CRLF line ends).
std::string_view bundled_catalog_text();

// The built-in catalog, parsed afresh on each call.
Catalog bundled_catalog();

inline constexpr std::string_view kInstalledVersionsFileName =
    "corvanthel-installed-versions.ini";

// The record's file inside a downloaded-tools folder.
std::filesystem::path installed_versions_path(const std::filesystem::path& downloaded_tools_dir);

// The parsed record; absent when it is missing, unreadable or not valid UTF-8.
std::optional<Catalog> read_installed_versions(const std::filesystem::path& downloaded_tools_dir);

// The installed-versions record's bytes as stored (at most 4 MiB of a regular file); empty when
// it cannot be read.
std::string installed_versions_text(const std::filesystem::path& downloaded_tools_dir);

// The record's "system" of the section equals "true" (ASCII, any case); false without a record.
bool installed_system_accepted(const std::optional<Catalog>& record, std::string_view section);

}  // namespace corvanthel::runtime
