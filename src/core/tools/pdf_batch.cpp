// What the per-file PDF tools share.
#include "core/tools/pdf_batch.hpp"

#include <algorithm>
#include <system_error>

#include "core/runtime/input_discovery.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/text.hpp"
#include "core/tools/tool_paths.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

namespace {

// Turns the user's picks into one sorted list of PDFs and works out where each output belongs.
// `expand_picked_pdfs` records for every entry the root it came from, which `relative_output_path`
// uses to rebuild the folder layout. `place_output_in_job` then settles the final path against the
// outputs already planned and the job's inputs.
constexpr runtime::InputScanLimits kPlanLimits{.max_files = 2500, .max_entries = 1'000'000};

}  // namespace

Result<std::vector<PickedPdf>> expand_picked_pdfs(const std::vector<fs::path>& picked,
                                                  PickedFileRule rule) {
  std::vector<PickedPdf> entries;
  for (const fs::path& item : picked) {
    std::error_code error;
    if (fs::is_directory(item, error)) {
      // The limits are handed to each folder's scan separately, not shared across the picks. A
      // failed scan ends the whole expansion, with no partial list.
      auto scan = runtime::collect_input_files(item, runtime::InputKind::pdf, kPlanLimits);
      if (scan.failure) {
        return make_error(scan.failure->message);
      }
      for (const fs::path& file : scan.scan->files) {
        entries.push_back({.file = file, .root = item, .from_folder = true});
      }
      continue;
    }
    if (rule == PickedFileRule::pdf_only &&
        !runtime::is_supported_input_file(item, runtime::InputKind::pdf)) {
      return make_error("Input file '" + text::path_to_text(item) + "' is not a PDF.");
    }
    entries.push_back({.file = item, .root = parent_or_dot(item), .from_folder = false});
  }
  // Stable, so entries that compare equal keep the order in which they were picked.
  std::stable_sort(entries.begin(), entries.end(), [](const PickedPdf& a, const PickedPdf& b) {
    return runtime::path_order_less(a.file, b.file);
  });
  return entries;
}

fs::path relative_output_path(const PickedPdf& entry) {
  const fs::path name(file_display_name(entry.file));
  if (!entry.from_folder) {
    return name;
  }
  // A file "b/x.pdf" below the picked folder keeps "b/x.pdf", so equal names from different
  // subfolders stay apart. If no relative path can be formed, the bare name is used.
  return relative_below(entry.file, entry.root).value_or(name);
}

fs::path place_output_in_job(fs::path output, bool unique_names,
                             const std::vector<fs::path>& planned,
                             PlannedOutputMatch planned_match,
                             const std::vector<PickedPdf>& job_inputs, std::string& timestamp,
                             const std::string& marker) {
  if (unique_names) {
    // The caller's string is filled once and reused, so all outputs given the same string share
    // one timestamp.
    if (timestamp.empty()) {
      timestamp = runtime::output_timestamp_text();
    }
    return runtime::make_unique_output_path(output, planned, timestamp, marker);
  }
  const bool is_taken_in_job =
      std::any_of(planned.begin(), planned.end(),
                  [&](const fs::path& other) {
                    return planned_match == PlannedOutputMatch::same_path
                               ? runtime::same_output_path(other, output)
                               : names_same_file(output, other);
                  }) ||
      std::any_of(job_inputs.begin(), job_inputs.end(),
                  [&](const PickedPdf& other) { return names_same_file(output, other.file); });
  if (!is_taken_in_job) {
    return output;
  }
  if (timestamp.empty()) {
    timestamp = runtime::output_timestamp_text();
  }
  // Planned outputs and the job's own inputs are both off limits.
  std::vector<fs::path> taken = planned;
  for (const PickedPdf& other : job_inputs) {
    taken.push_back(other.file);
  }
  // The match may have been with another spelling of the same file, so the refused name itself
  // must also be listed, or it could be offered again.
  taken.push_back(output);
  return runtime::make_unique_output_path(output, taken, timestamp, marker);
}

}  // namespace corvanthel::tools
