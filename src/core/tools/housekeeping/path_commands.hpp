// The two commands on picked paths: sizes of picked files and showing an item in the file
// manager.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/commands/command.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::tools {

// The sum of the sizes of the paths that are regular files (links followed).
std::int64_t stat_paths(const std::vector<std::filesystem::path>& paths);

// "file://" and the path with every byte outside A-Z a-z 0-9 - . _ ~ / percent-encoded.
std::string file_uri(const std::filesystem::path& absolute_path);

// The file manager's ShowItems over D-Bus (gdbus, at most 3 s), else xdg-open on the folder
// holding the item, not waited for.
Result<void> reveal_path_in_folder(const std::filesystem::path& path);

Result<Json> stat_paths_command(const commands::CommandContext& context,
                                const commands::CommandArgs& args);
Result<Json> reveal_path_in_folder_command(const commands::CommandContext& context,
                                           const commands::CommandArgs& args);

}  // namespace corvanthel::tools
