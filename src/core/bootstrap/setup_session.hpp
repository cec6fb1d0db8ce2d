// The chunked helper set-up road: the caller fetches each file itself and hands it over in
// pieces. One process-wide session holds the tools folder, the catalog, the downloads begun and
// the helpers installed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/command.hpp"
#include "core/json.hpp"
#include "core/runtime/catalog.hpp"

namespace corvanthel::bootstrap {

struct BootstrapArtifact {
  std::string download_id;
  std::string label;
  std::string url;
  std::string kind;
  std::optional<std::string> section;
  std::optional<std::string> zip_rule;
};

struct BootstrapPlan {
  std::string mode;  // "none" or "incremental"
  std::uint32_t progress_total = 1;
  std::vector<BootstrapArtifact> steps;
};
Json to_json(const BootstrapPlan& plan);

// Probes system copies (the probe cache is emptied first) and lists what needs a download.
// Fails only when the chosen catalog names a helper that cannot be installed safely.
Result<BootstrapPlan> build_bootstrap_plan(std::string_view built_in_catalog_text,
                                           const std::optional<std::string>& remote_text,
                                           const std::filesystem::path& tools_dir,
                                           std::string_view installed_versions_text);

std::optional<BootstrapArtifact> build_tool_artifact(const runtime::Catalog& catalog,
                                                     std::size_t position,
                                                     std::string_view section);

// [A-Za-z0-9_-]{1,64}
bool is_safe_download_id(std::string_view download_id);

Result<Json> prepare_bootstrap_plan_command(const commands::CommandContext& context,
                                            const commands::CommandArgs& args);
Result<Json> begin_bootstrap_download_command(const commands::CommandContext& context,
                                              const commands::CommandArgs& args);
Result<Json> append_bootstrap_download_command(const commands::CommandContext& context,
                                               const commands::CommandArgs& args);
Result<Json> install_bootstrap_artifact_command(const commands::CommandContext& context,
                                                const commands::CommandArgs& args);
Result<Json> finalize_bootstrap_command(const commands::CommandContext& context,
                                        const commands::CommandArgs& args);

}  // namespace corvanthel::bootstrap
