// What the per-file PDF tools share.
#include "core/tools/pdf/pdf_batch.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "core/runtime/input_discovery.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/text.hpp"
#include "core/tools/common/tool_paths.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

Result<std::vector<PickedPdf>> expand_picked_pdfs(const std::vector<fs::path>& picked,
                                                  PickedFileRule rule) {
  std::vector<PickedPdf> entries;
  for (const fs::path& item : picked) {
    std::error_code error;
    if (fs::is_directory(item, error)) {
      auto scan = runtime::collect_input_files(
          item, runtime::InputKind::pdf, runtime::kScanToolInputLimits);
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
  std::stable_sort(entries.begin(), entries.end(), [](const PickedPdf& a, const PickedPdf& b) {
    return runtime::path_order_less(a.file, b.file);
  });
  return entries;
}

std::string pdf_skip_reason(const fs::path& file, std::string_view helper_failure) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    return "The file could not be opened.";
  }
  // Readers accept the header anywhere in the first kilobyte.
  std::string head(1024, '\0');
  stream.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(stream.gcount()));
  if (head.find("%PDF-") == std::string::npos) {
    return "This file is not a PDF.";
  }
  if (text::ascii_lower(helper_failure).find("password") != std::string::npos) {
    return "This PDF is locked with a password. Unlock it first.";
  }
  return "This PDF could not be read. It may be damaged.";
}

fs::path relative_output_path(const PickedPdf& entry) {
  const fs::path name(file_display_name(entry.file));
  if (!entry.from_folder) {
    return name;
  }
  return relative_below(entry.file, entry.root).value_or(name);
}

JobOutputPlacer::JobOutputPlacer(const std::vector<PickedPdf>& job_inputs, bool unique_names,
                                 PlannedOutputMatch planned_match, std::string marker,
                                 std::string timestamp)
    : unique_names_(unique_names),
      planned_match_(planned_match),
      marker_(std::move(marker)),
      timestamp_(std::move(timestamp)) {
  if (unique_names_) {
    return;
  }
  for (const PickedPdf& input : job_inputs) {
    input_paths_.add(input.file);
    if (auto identity = platform::file_identity(input.file)) {
      input_files_.insert(*identity);
    }
  }
}

const std::string& JobOutputPlacer::timestamp() {
  if (timestamp_.empty()) {
    timestamp_ = runtime::output_timestamp_text();
  }
  return timestamp_;
}

std::optional<platform::FileIdentity> JobOutputPlacer::existing_identity(const fs::path& output) {
  if (!existing_.is_taken(output)) {
    return std::nullopt;
  }
  return platform::file_identity(output);
}

bool JobOutputPlacer::is_held_in_job(const fs::path& output) {
  if (planned_.contains(output) || input_paths_.contains(output)) {
    return true;
  }
  const std::optional<platform::FileIdentity> identity = existing_identity(output);
  return identity && (input_files_.contains(*identity) ||
                      (planned_match_ == PlannedOutputMatch::same_file &&
                       output_files_.contains(*identity)));
}

bool JobOutputPlacer::names_input(const fs::path& output, const fs::path& input) {
  return runtime::same_output_path(output, input) ||
         (existing_.is_taken(output) && platform::is_same_file(output, input));
}

fs::path JobOutputPlacer::place(fs::path output) {
  if (unique_names_) {
    output = runtime::make_unique_output_path(output, planned_, timestamp(), marker_, existing_);
  } else if (is_held_in_job(output)) {
    // Planned outputs and the job's own inputs are both off limits.
    output = runtime::first_free_candidate(
        output, timestamp(), marker_,
        [this](const fs::path& candidate) {
          return planned_.contains(candidate) || input_paths_.contains(candidate);
        },
        existing_);
  }
  planned_.add(output);
  if (!unique_names_ && planned_match_ == PlannedOutputMatch::same_file) {
    if (auto identity = existing_identity(output)) {
      output_files_.insert(*identity);
    }
  }
  return output;
}

}  // namespace corvanthel::tools
