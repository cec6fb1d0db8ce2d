// "temp_files_cleaner": the run (a scan of the chosen categories, or the clean-up of a plan),
// the folder measurement both share, and the temp_files_cleaner payload.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/json.hpp"
#include "core/platform/file_actions.hpp"
#include "core/platform/file_status.hpp"
#include "core/tools/housekeeping/cleanup_disk.hpp"
#include "core/tools/housekeeping/temp_cleaner_options.hpp"

namespace corvanthel::tools {

using TempScanFolder = CleanupBigFile;

struct TempScanCategory {
  std::string id;
  std::string label;
  std::string description;
  std::string path;
  std::vector<std::string> root_paths;
  std::int64_t size_bytes = 0;
  bool accessible = false;
  std::vector<TempScanFolder> folders;
  // Beside root_paths: each root's identity as scanned ("DEVICE:INODE"), empty for a root that
  // was not scanned (missing, unreadable, or a link, which is never followed). A clean-up
  // empties only the folder that still has it.
  std::vector<std::string> root_ids;
  // The roots whose reading failed, each with the system's reason.
  std::vector<std::string> unreadable_paths;
};

struct TempScanResult {
  std::int64_t total_bytes = 0;
  std::vector<TempScanCategory> categories;
  bool walk_budget_hit = false;
  std::vector<std::string> skipped_categories;
};

Json to_json(const TempScanResult& result);

struct WalkTally {
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;
  bool budget_hit = false;
};

inline constexpr std::uint32_t kNoDepthLimit = 4'294'967'294U;

// What stays in place whatever a clean-up is asked: sockets, FIFOs, devices and mount points;
// in the shared temporary folders also another user's entries and folders that are sticky or
// writable by others, with what they hold. The scan leaves out the same entries.
struct TempKeepRules {
  bool is_shared_temp = false;  // user_temp and system_temp
  std::uint32_t user_id = 0;
  std::uint64_t device = 0;  // the root's; a folder elsewhere is a mount point
};
bool is_kept_temp_entry(const platform::FileStatus& status, const TempKeepRules& rules);

// Adds the size below the open folder (itself one entry) to the tally: each entry one visit
// against the budget down to the depth limit, the files of the last level by their listed size;
// links at their own size, never followed; kept entries and protected paths left out.
void measure_temp_folder(const platform::FileHandle& folder, std::uint32_t depth_limit,
                         std::uint64_t budget, const runtime::CancelFlag& cancel,
                         const TempKeepRules& rules, WalkTally& tally);

// The same text as format_scan_size.
std::string temp_size_text(std::int64_t bytes);

// The home folder, or a folder above it (compared in canonical form).
bool is_home_or_above(const std::filesystem::path& path);

// A folder's identity as the scan records it in root_ids.
std::string temp_root_id(const platform::FileStatus& status);

jobs::RunResult scan_temp_categories(const TempFilesCleanerOptions& options,
                                     const jobs::JobContext& context);
jobs::RunResult clean_temp_plan(const TempFilesCleanerOptions& options,
                                const jobs::JobContext& context,
                                const std::set<platform::FileIdentity>& in_use);

jobs::RunResult run_temp_files_cleaner(const TempFilesCleanerOptions& options,
                                       const jobs::JobContext& context);

const jobs::ToolEntry& temp_files_cleaner_tool();

}  // namespace corvanthel::tools
