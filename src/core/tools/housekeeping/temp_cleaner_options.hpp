// "temp_files_cleaner": the options, the clean-up plan the page sends, and the dry-run text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_options.hpp"
#include "core/jobs/job_request.hpp"
#include "core/result.hpp"

namespace corvanthel::tools {

enum class TempCleanerAction { scan = 1, cleanup };
enum class TempScanPreset : std::uint8_t { shallow = 0, normal = 1, deep = 2 };

struct TempCleanupPlanEntry {
  std::string category_id;
  std::string root_path;
  std::vector<std::string> root_paths;  // when not empty, in place of root_path
  // The identity each folder had when it was scanned (the scan's root_ids), beside the
  // folders; a folder that is another one now is not cleaned. Empty: not compared.
  std::vector<std::string> root_ids;
};

struct TempFilesCleanerOptions {
  std::vector<std::string> category_ids;
  std::vector<TempCleanupPlanEntry> plan_entries;
  // The only folders a clean-up may touch: each requested category with at least one root.
  std::map<std::string, std::vector<std::filesystem::path>> allowed_roots;
  TempCleanerAction action = TempCleanerAction::scan;
  TempScanPreset scan_preset = TempScanPreset::normal;
};

// A JSON array of entries, as objects or as [category_id, root_path, root_paths?, root_ids?]
// arrays; a key given twice, null, a wrong type or text after the array is refused.
Result<std::vector<TempCleanupPlanEntry>> parse_temp_cleanup_plan(std::string_view text);

std::string_view temp_preset_word(TempScanPreset preset);

// The request's options: the scan preset, then the categories (at least one, each known), then
// the action, then the clean-up plan.
Result<TempFilesCleanerOptions> read_temp_files_cleaner_request(const jobs::JobRequest& request);

// The option keys read_temp_files_cleaner_request reads.
std::span<const jobs::OptionDeclaration> temp_cleaner_option_declarations();

// What a dry run says it would scan or clean up.
Result<std::string> plan_temp_files_cleaner(const TempFilesCleanerOptions& options);

}  // namespace corvanthel::tools
