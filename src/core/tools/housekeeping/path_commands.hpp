// The four commands on single paths: sizes of picked files, showing an item in the file
// manager, and the disk clean-up's permanent delete and empty-folder actions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/commands/command.hpp"
#include "core/json.hpp"
#include "core/platform/file_actions.hpp"
#include "core/result.hpp"
#include "core/state/activity_history.hpp"

namespace corvanthel::tools {

struct CleanupDiskActionResult {
  bool ok = true;
  std::int64_t bytes_reclaimed = 0;
  std::string path;
  std::string message;
};

Json to_json(const CleanupDiskActionResult& result);

// The sum of the sizes of the paths that are regular files (links followed).
std::int64_t stat_paths(const std::vector<std::filesystem::path>& paths);

// "file://" and the path with every byte outside A-Z a-z 0-9 - . _ ~ / percent-encoded.
std::string file_uri(const std::filesystem::path& absolute_path);

// The file manager's ShowItems over D-Bus (gdbus, at most 3 s), else xdg-open on the folder
// holding the item, not waited for.
Result<void> reveal_path_in_folder(const std::filesystem::path& path);

// A folder that emptying refuses: protected, fewer than two names, HOME or HOME/Library.
bool is_folder_refused_for_emptying(const std::filesystem::path& path);

// Each action is recorded in the activity history, read with `kinds`.
Result<CleanupDiskActionResult> cleanup_disk_delete_file(const std::string& path_text,
                                                         state::ActivityKinds kinds);
Result<CleanupDiskActionResult> cleanup_disk_empty_folder(const std::string& path_text,
                                                          state::ActivityKinds kinds);

// The "Cleanup Disk" activity record of one action, made from its entry as a job's is.
Result<void> record_cleanup_disk_activity(const std::string& path_text, std::int64_t bytes_before,
                                          std::int64_t bytes_after, const std::string& detail,
                                          state::ActivityKinds kinds);

Result<Json> stat_paths_command(const commands::CommandContext& context,
                                const commands::CommandArgs& args);
Result<Json> reveal_path_in_folder_command(const commands::CommandContext& context,
                                           const commands::CommandArgs& args);
Result<Json> cleanup_disk_delete_file_command(const commands::CommandContext& context,
                                              const commands::CommandArgs& args);
Result<Json> cleanup_disk_empty_folder_command(const commands::CommandContext& context,
                                               const commands::CommandArgs& args);

}  // namespace corvanthel::tools
