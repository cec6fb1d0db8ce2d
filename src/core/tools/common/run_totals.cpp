/*
 * Turns the counters a per-file run fills into its result. The lists are moved, not copied, so the
 * builders spend `totals`: each group of lists can be handed over once, after the last file is
 * counted. A stopped run takes the same road as a finished one, starting from a cancelled result
 * and adding the inputs it did not finish.
 */
#include "core/tools/common/run_totals.hpp"

#include <algorithm>
#include <utility>

#include "core/runtime/output_rules.hpp"
#include "core/tools/common/tool_batch.hpp"

namespace corvanthel::tools {

std::int64_t file_bytes_or_zero(const std::filesystem::path& path) {
  return static_cast<std::int64_t>(runtime::file_size_or_zero(path));
}

jobs::RunResult with_run_totals(jobs::RunResult result, std::string output_path,
                                std::string output_root, std::size_t files_discovered,
                                RunTotals& totals) {
  result.output_path = std::move(output_path);
  result.output_root = std::move(output_root);
  result.output_count = totals.successes;
  result.files_discovered = static_cast<std::int32_t>(files_discovered);
  result.bytes_before = totals.bytes_before;
  result.bytes_after = totals.bytes_after;
  result.file_names = std::move(totals.file_names);
  result.file_bytes_before = std::move(totals.file_bytes_before);
  result.file_bytes_after = std::move(totals.file_bytes_after);
  // One non-empty note carries the whole list over, blanks included, so notes keep their
  // positions: {"", "kept"} moves both, {"", ""} moves none.
  if (std::any_of(totals.file_notes.begin(), totals.file_notes.end(),
                  [](const std::string& note) { return !note.empty(); })) {
    result.file_notes = std::move(totals.file_notes);
  }
  return result;
}

jobs::RunResult with_skipped_files(jobs::RunResult result, RunTotals& totals) {
  result.skipped_file_names = std::move(totals.skipped_file_names);
  result.skipped_file_reasons = std::move(totals.skipped_file_reasons);
  return result;
}

jobs::RunResult stopped_run_result(const std::vector<std::filesystem::path>& inputs,
                                   std::size_t from, std::string output_path,
                                   std::string output_root, RunTotals& totals) {
  // The skipped lists stay in `totals` here; with_skipped_files adds them where a caller wants
  // them.
  jobs::RunResult result =
      with_run_totals(jobs::cancelled_run_result(kTaskStoppedText), std::move(output_path),
                      std::move(output_root), inputs.size(), totals);
  add_pending_inputs(result, inputs, from);
  return result;
}

}  // namespace corvanthel::tools
