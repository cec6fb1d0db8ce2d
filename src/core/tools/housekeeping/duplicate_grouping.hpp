// The duplicate finder's walk of the chosen folders and its grouping by name, size or content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/runtime/cancel_flag.hpp"
#include "core/platform/file_status.hpp"
#include "core/result.hpp"
#include "core/tools/common/tool_batch.hpp"
#include "core/tools/housekeeping/duplicate_file_finder_options.hpp"

namespace corvanthel::tools {

struct DuplicateCandidate {
  // The chosen folder joined with the names met, as text: a walk holds many of these, and a
  // path object would keep each of its components besides.
  std::string path;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::uint32_t modified_nanoseconds = 0;
  platform::FileIdentity identity;
};

struct DuplicateGrouping {
  std::vector<std::vector<DuplicateCandidate>> groups;  // in the order of their first file
  std::vector<std::string> folder_errors;
  std::vector<std::string> compare_failures;
  bool walk_budget_hit = false;
  bool matched_cap_hit = false;
};

// Per chosen folder.
struct DuplicateWalkLimits {
  std::uint64_t max_entries = 1'000'000;
  std::size_t max_files = 100'000;
};

// Walks, keeps each file once (by identity), keys and groups. A real run passes the sink and
// the flag; a stop gives kTaskStoppedText as the error.
Result<DuplicateGrouping> group_duplicates(const DuplicateFinderOptions& options,
                                           const jobs::ProgressSink* sink,
                                           const runtime::CancelFlag* flag,
                                           const DuplicateWalkLimits& limits = {});

// The extension after the last "." of a name (none for ".jpg" or "jpg", the empty one for
// "a."), A-Z lowered; none when it is not valid UTF-8.
std::optional<std::string> file_extension(std::string_view name);

// The name as text for messages: "file" when empty or not valid UTF-8.
std::string display_name(const std::filesystem::path& path);

}  // namespace corvanthel::tools
