// "duplicate_file_finder": the run (a plan, a scan for review, or a scan acted on at once),
// the keeper rule, the report file, the summaries and the duplicate_finder payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/tools/housekeeping/duplicate_actions.hpp"
#include "core/tools/housekeeping/duplicate_file_finder_options.hpp"
#include "core/tools/housekeeping/duplicate_grouping.hpp"

namespace corvanthel::tools {

inline constexpr std::size_t kMostDuplicateGroups = 200;
inline constexpr std::size_t kMostScanGroups = 2000;

struct DuplicateGroup {
  std::string keeper;
  std::vector<std::string> duplicates;
  std::int64_t size_bytes = 0;
};

struct DuplicateScanFile {
  std::string path;
  std::int64_t size_bytes = 0;
  std::int64_t modified_ms = 0;
  std::string extension;
};

struct DuplicateScanGroup {
  std::vector<DuplicateScanFile> files;
};

struct DuplicateFinderResult {
  std::int32_t duplicate_group_count = 0;
  std::int32_t duplicate_files_affected = 0;
  std::int64_t bytes_reclaimable = 0;
  std::vector<DuplicateGroup> duplicate_groups;
  std::vector<DuplicateScanGroup> scan_groups;
  std::string report_path;
  bool walk_budget_hit = false;
  bool matched_cap_hit = false;
};

Json to_json(const DuplicateFinderResult& result);

// The index of the copy that stays: keep_oldest the earliest modified time, every other action
// the latest; ties go to the path text that sorts first, byte by byte.
std::size_t pick_keeper_index(const std::vector<DuplicateCandidate>& files,
                              DuplicateAction action);

// "{} duplicate group(s), {} file(s) affected, {} bytes reclaimable." and its notes.
std::string describe_duplicate_scan(const DuplicateGrouping& grouping, DuplicateAction action);

// The three outcomes. The acting ones take the Stop between files; a Stop after some were
// touched gives a stopped result that says what was done before it.
jobs::RunResult build_scan_result(const DuplicateGrouping& grouping);
jobs::RunResult act_on_duplicate_groups(const DuplicateGrouping& grouping,
                                        const DuplicateFinderOptions& options,
                                        const DuplicateActSettings& settings,
                                        const jobs::JobContext& context);
jobs::RunResult apply_cleanup_plan(const DuplicateFinderOptions& options,
                                   const DuplicateActSettings& settings,
                                   const jobs::JobContext& context);

// Writes "duplicate-reports/duplicate-report-{secs}.txt" under the data folder ("-2", "-3", ...
// when a report of that second exists); gives its path text.
Result<std::string> write_duplicate_report(const std::vector<std::vector<DuplicateCandidate>>& groups,
                                           DuplicateCompareMethod method);

jobs::RunResult run_duplicate_finder(const DuplicateFinderOptions& options,
                                     const jobs::JobContext& context);
// A dry run groups the files without changing any and describes what the action would do.
Result<std::string> plan_duplicate_finder(const DuplicateFinderOptions& options);

const jobs::ToolEntry& duplicate_finder_tool();

}  // namespace corvanthel::tools
