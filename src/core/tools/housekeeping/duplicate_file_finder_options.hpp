// "duplicate_file_finder": its options from a job request, and the cleanup plan the page sends.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_options.hpp"
#include "core/jobs/job_request.hpp"
#include "core/platform/file_status.hpp"
#include "core/result.hpp"

namespace corvanthel::tools {

enum class DuplicateCompareMethod { name = 1, size, content_hash };
enum class DuplicateFileScope { images = 1, videos, all, custom };
enum class DuplicateAction { scan = 1, report, move, delete_copies, keep_newest, keep_oldest };

struct DuplicatePlanGroup {
  std::string keeper;
  std::vector<std::string> targets;
};

struct DuplicateFinderOptions {
  std::vector<std::filesystem::path> folders;
  DuplicateCompareMethod compare_method = DuplicateCompareMethod::content_hash;
  DuplicateFileScope file_scope = DuplicateFileScope::all;
  std::vector<std::string> custom_extensions;
  DuplicateAction action = DuplicateAction::report;
  std::optional<std::filesystem::path> move_folder;
  // The folder the move folder's check found, for a move.
  std::optional<platform::FileIdentity> move_folder_identity;
  // Empty files take part only when asked for: they hold nothing to free.
  bool includes_empty_files = false;
  std::vector<DuplicatePlanGroup> plan;
};

// The options, or the one sentence that refuses them; reads nothing from the disk but the
// move folder's status.
Result<DuplicateFinderOptions> read_duplicate_finder_options(const jobs::JobRequest& request);

// The option keys read_duplicate_finder_options reads.
std::span<const jobs::OptionDeclaration> duplicate_finder_option_declarations();

// Split at ",", ";" and " ", trimmed, empty pieces dropped, leading dots removed, A-Z lowered.
std::vector<std::string> parse_custom_extensions(std::string_view text);

// The plan's groups, or the fault's description.
Result<std::vector<DuplicatePlanGroup>> parse_cleanup_plan(std::string_view text);

// "Name", "Size" or "ContentHash", as the report names the method.
const char* compare_method_word(DuplicateCompareMethod method);

}  // namespace corvanthel::tools
