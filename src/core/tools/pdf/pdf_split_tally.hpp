// What a split run counts as it goes: its steps, the pieces it wrote, the PDFs it split and
// those it failed or skipped, and from them the result of an early end or of the finish.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/tools/pdf/pdf_split_pieces.hpp"
#include "core/tools/pdf/pdf_split_plan.hpp"

namespace corvanthel::tools {

// The failure bookkeeping of one run.
struct SplitFailures {
  std::vector<std::string> password_failures;    // path texts
  std::vector<std::string> read_failures;        // path texts
  std::vector<std::string> skipped_names;        // display names, for the result
  std::vector<std::string> skipped_reasons;      // parallel to skipped_names
  std::set<std::filesystem::path> failed_paths;  // what recognises a failed input
};

void report_split_progress(const jobs::ProgressSink& sink, std::uint32_t completed,
                           std::uint32_t total, const std::string& current_file,
                           const std::string& message);

// Files a failed PDF: a text speaking of "password" or "encrypted" (any case) is a password
// failure, anything else a read failure. Its name comes with pdf_skip_reason.
void record_split_failure(const std::filesystem::path& input, std::string_view failure_text,
                          SplitFailures& failures);

// Files a PDF that could not be split for `reason`, in the user's words already.
void record_split_skip(const std::filesystem::path& input, std::string reason,
                       SplitFailures& failures);

// By the input's own path only: another PDF with the same file name is a different input.
bool is_known_failed_input(const std::filesystem::path& input, const SplitFailures& failures);

std::string split_failure_message(const SplitFailures& failures);

// The steps of one run and how many are done, as its progress tells them.
struct SplitSteps {
  const jobs::JobContext& context;
  std::uint32_t total = 1;
  std::uint64_t completed = 0;

  void report(const std::string& current_file, const std::string& message) const;
};

// What one run has written and left out so far.
struct SplitTally {
  std::string output_root;  // the plan's
  SplitFailures failures;
  // Every piece this run put under its name: what a stop or a failed write leaves and names.
  std::vector<std::string> piece_names;
  std::vector<std::filesystem::path> piece_paths;
  // The PDFs split, for the result lines; the first one's folder is the run's output path.
  std::string output_path;
  std::uint64_t output_count = 0;
  std::vector<std::string> split_names;
  std::vector<std::string> split_notes;  // parallel to split_names

  void keep_pieces(const SplitPiecesWrite& write);
  // A PDF split into `written` pieces in `folder` joins the result lines, with its note.
  void count_split_file(const std::filesystem::path& input, const std::filesystem::path& folder,
                        std::string note, std::uint64_t written);
  // `ended`, naming the pieces written so far and the files skipped.
  jobs::RunResult with_pieces(jobs::RunResult ended) const;
  jobs::RunResult stopped() const;
  // Every piece counted must still be on disk: another program may have moved or removed some.
  // When one is missing, the failed end naming the pieces still there.
  std::optional<jobs::RunResult> missing_pieces_end();
  jobs::RunResult finished_result(const PdfSplitPlan& plan, std::uint64_t bytes_before);
};

}  // namespace corvanthel::tools
