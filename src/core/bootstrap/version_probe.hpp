// Version probes of system copies, the process-wide probe cache, and the rules both set-up roads
// share: version reading and comparison, catalog choice, the download decision.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/catalog.hpp"
#include "core/runtime/helper_process.hpp"

namespace corvanthel::bootstrap {

struct ProbeResult {
  std::string version;            // set only when accepted
  std::optional<bool> accepted;   // absent reads as false
  bool is_current_beside_program = false;
};

void record_probe(std::string_view section, bool accepted, std::string version);
void clear_probe_cache();
bool probe_accepted(std::string_view section);
std::string probe_version(std::string_view section);

// A probe still running after this long is stopped and counts as not accepted.
inline constexpr std::chrono::milliseconds kProbeTimeLimit = runtime::kHelperProbeTimeLimit;

// The one argument a helper is asked its version with.
std::string probe_argument(std::string_view helper_name);

// Probes every system-eligible tool section with a version and records the verdicts; does
// nothing when CORVANTHEL_FORCE_BUNDLED_TOOLS is set. Programs are looked up on PATH's absolute
// entries only.
void probe_system_helpers(const runtime::Catalog& catalog,
                          std::chrono::milliseconds time_limit = kProbeTimeLimit);

// Probes the copy of each tool section with a version that lies beside the program (where the
// platform looks there first) and records whether it is at least the catalog's version.
void probe_helpers_beside_program(const runtime::Catalog& catalog,
                                  const std::filesystem::path& bundle_root,
                                  std::chrono::milliseconds time_limit = kProbeTimeLimit);
bool probe_current_beside_program(std::string_view section);

// The probes a setup decision starts from, run afresh: the cache cleared, then
// probe_system_helpers and probe_helpers_beside_program (the program's own folder).
void probe_helpers_afresh(const runtime::Catalog& catalog);

std::string extract_version(std::string_view output);
bool system_version_acceptable(std::string_view found, std::string_view wanted);
int compare_version_components(std::string_view a, std::string_view b);

// The first of release_version, version, release that has a non-empty value.
std::optional<std::string> catalog_version(const runtime::Catalog& catalog,
                                           std::string_view section);

std::string choose_catalog_text(std::string_view built_in, std::string_view remote,
                                bool remote_usable);

// False for a system copy accepted, a copy beside the program at the catalog's version (as the
// probes recorded), a current downloaded copy, or a section not downloaded on this platform.
bool helper_needs_download(const std::filesystem::path& tools_dir,
                           const runtime::Catalog& catalog, const runtime::Catalog& installed,
                           std::string_view section, bool system_accepted);

}  // namespace corvanthel::bootstrap
