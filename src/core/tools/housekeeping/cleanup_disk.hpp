// "cleanup_disk": the scan of its locations under a budget of walk visits, the records of its
// payload, the stopped result and the size text the housekeeping tools share, and its two
// commands: delete one file for good, empty one folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/commands/command.hpp"
#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/json.hpp"
#include "core/platform/file_status.hpp"
#include "core/result.hpp"
#include "core/runtime/cancel_flag.hpp"
#include "core/state/activity_history.hpp"
#include "core/tools/housekeeping/cleanup_disk_options.hpp"

namespace corvanthel::tools {

inline constexpr std::int64_t kBigFileBytes = 1'073'741'824;
inline constexpr std::size_t kMostBigFiles = 200;
inline constexpr std::size_t kMostBigFolders = 100;

// One sized item: a big file, a first-level folder, a temporary files folder.
struct CleanupBigFile {
  std::string path;
  std::string label;
  std::int64_t size_bytes = 0;
};
using CleanupBigFolder = CleanupBigFile;

struct CleanupInsights {
  std::int64_t desktop_bytes = 0;
  std::int64_t downloads_bytes = 0;
  std::int64_t old_installer_bytes = 0;
  std::int32_t old_installer_count = 0;
  std::int32_t concentration_percent = 0;
  std::int32_t concentration_folder_count = 5;
};

struct CleanupFailedLocation {
  std::string path;
  std::string reason;
};

struct CleanupScanStats {
  std::int32_t locations_total = 0;
  std::int32_t locations_scanned = 0;
  std::int32_t failed_count = 0;
  std::vector<CleanupFailedLocation> failed_locations;
  bool walk_budget_hit = false;
};

struct CleanupScanResult {
  std::int64_t total_bytes = 0;
  std::vector<CleanupBigFile> big_files;
  std::vector<CleanupBigFolder> big_folders;
  CleanupInsights insights;
  CleanupScanStats scan_stats;
};

Json to_json(const CleanupBigFile& row);
Json to_json(const CleanupScanResult& result);

// A folder resolved once for the walk's inside tests.
struct ResolvedFolder {
  std::filesystem::path canonical;
  platform::FileIdentity identity;
};
std::optional<ResolvedFolder> resolve_folder(const std::optional<std::filesystem::path>& folder);

struct InsightFolders {
  std::optional<ResolvedFolder> desktop;
  std::optional<ResolvedFolder> downloads;
  std::int64_t now_seconds = 0;  // the moment the old-installer test measures from
  std::uint32_t now_nanoseconds = 0;
};

// The files a scan counted, each with the folder row that last counted it; open addressing,
// as a scan counts every file it meets.
class CountedFiles {
 public:
  static constexpr std::uint32_t kNoRow = 0;

  // The file's row and whether the file was not yet counted (it is now, with kNoRow).
  std::pair<std::uint32_t*, bool> insert(const platform::FileIdentity& file);
  std::size_t size() const { return used_; }
  // Only the files given, none of them with a row.
  void assign(const std::vector<platform::FileIdentity>& files, std::size_t count);

 private:
  struct Slot {
    platform::FileIdentity file;
    std::uint32_t row = kNoRow;
    bool is_used = false;
  };
  void grow();

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// The scan's accumulator. A folder measurement shares the visit count and the budget flag.
struct CleanupScanTotals {
  std::vector<CleanupBigFile> big_files;
  std::vector<CleanupBigFolder> folder_rows;
  std::int64_t total_bytes = 0;
  std::int64_t desktop_bytes = 0;
  std::int64_t downloads_bytes = 0;
  std::int64_t old_installer_bytes = 0;
  std::uint64_t visits = 0;
  std::int32_t old_installer_count = 0;
  bool is_budget_hit = false;
  // Files already counted, so that a file reached again (from another scanned location that
  // holds it, or through a second hard link) counts once; in the order they were counted.
  CountedFiles counted_files;
  std::vector<platform::FileIdentity> counted_order;
  std::uint32_t last_row = CountedFiles::kNoRow;  // numbers the folder rows a walk fills
};

// One walk from the path, every call and entry a visit against the budget; without insight
// folders nothing is added to the Desktop, Downloads and installer figures.
void walk_cleanup_location(const std::filesystem::path& path, std::uint64_t budget,
                           const runtime::CancelFlag& cancel, const InsightFolders* folders,
                           CleanupScanTotals& totals);

// An installer file (dmg, pkg, msi, exe, deb, rpm) last changed at least seven days before now.
bool is_old_installer(std::string_view name, const platform::FileStatus& status,
                      std::int64_t now_seconds, std::uint32_t now_nanoseconds);

// The folder pass and the main walk of one location that passed its tests.
void scan_cleanup_location(const std::filesystem::path& location, std::uint64_t budget,
                           const runtime::CancelFlag& cancel, const InsightFolders& folders,
                           CleanupScanTotals& totals);

// ok false, cancelled true, "You stopped this task before it finished." twice, nothing else.
jobs::RunResult cleanup_cancelled_result();

// "0 B", "512 B", "1.5 KB", ... "2.0 TB": 1024-based, one decimal from KB up.
std::string format_scan_size(std::int64_t bytes);

jobs::RunResult run_cleanup_disk(const CleanupDiskOptions& options,
                                 const jobs::JobContext& context);

// The kind its scans and its commands' actions are recorded under.
inline constexpr state::ActivityKind kCleanupDiskActivityKind{
    .file_text = "cleanup_disk", .json_name = "CleanupDisk", .saves_space = true};

// The result of its two commands: delete one file for good, empty one folder.
struct CleanupDiskActionResult {
  bool ok = true;
  std::int64_t bytes_reclaimed = 0;
  std::string path;
  std::string message;
};

Json to_json(const CleanupDiskActionResult& result);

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

Result<Json> cleanup_disk_delete_file_command(const commands::CommandContext& context,
                                              const commands::CommandArgs& args);
Result<Json> cleanup_disk_empty_folder_command(const commands::CommandContext& context,
                                               const commands::CommandArgs& args);

const jobs::ToolEntry& cleanup_disk_tool();

}  // namespace corvanthel::tools
