// Installing a downloaded helper into the downloaded-tools folder (a program renamed into place,
// or a zip archive unpacked with bsdtar), and writing the installed-versions record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/runtime/catalog.hpp"

namespace corvanthel::bootstrap {

// Helper names that may become file names inside the tools folder: [A-Za-z0-9._-]+, not "." or
// "..".
bool is_safe_helper_name(std::string_view name);
// A "tool." section whose helper name is safe.
bool is_safe_tool_section(std::string_view section);
// A zip text: empty, "false", "true" in any case, or a relative path without ".." or a root.
bool is_safe_zip_text(std::string_view zip_text);
// The refusal of an unsafe zip text for the helper `name`.
std::string unsafe_zip_text(const std::string& zip_text, const std::string& name);

// The failure when the downloaded-tools folder cannot be made.
inline constexpr const char* kToolsFolderFailureText =
    "Could not create the folder for downloaded tools.";

// The refusal sentence when a catalog section that is to be installed has an unsafe name or zip
// text; none when it is fine.
std::optional<std::string> unsafe_install_entry_text(const runtime::Catalog& catalog,
                                                     std::string_view section);

// Errors are the sentences the user sees (without the set-up prefix); names from outside that
// would leave the folder are refused before anything is written.
Result<void> install_helper_artifact(const std::filesystem::path& tools_dir,
                                     std::string_view section,
                                     std::span<const std::uint8_t> bytes,
                                     const std::optional<std::string>& zip_rule);

// When given, sections still waiting for a download keep the previous record's version (or are
// left out when it had none); the installed ones and those needing nothing get the catalog's.
struct PreviousRecord {
  runtime::Catalog previous;
  std::set<std::string> installed_sections;
};

// The record's text for the catalog and the current probe cache.
std::string installed_versions_text(const std::filesystem::path& tools_dir,
                                    const runtime::Catalog& catalog,
                                    const PreviousRecord* keep = nullptr);

// Writes the record atomically; false when it could not be written whole.
bool write_installed_versions(const std::filesystem::path& tools_dir,
                              const runtime::Catalog& catalog,
                              const PreviousRecord* keep = nullptr);

}  // namespace corvanthel::bootstrap
