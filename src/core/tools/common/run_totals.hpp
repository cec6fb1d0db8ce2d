// The totals a per-file run gathers (outputs, counts and sizes) and the results built from them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/jobs/job_records.hpp"

namespace corvanthel::tools {

// The file's size in bytes; 0 when it cannot be read.
std::int64_t file_bytes_or_zero(const std::filesystem::path& path);

struct RunTotals {
  std::int32_t successes = 0;
  std::int64_t bytes_before = 0;
  std::int64_t bytes_after = 0;
  std::vector<std::string> file_names;
  std::vector<std::int64_t> file_bytes_before;
  std::vector<std::int64_t> file_bytes_after;
  std::vector<std::string> file_notes;  // beside file_names, where a tool keeps them
  std::vector<std::string> skipped_file_names;
  std::vector<std::string> skipped_file_reasons;  // beside skipped_file_names, where kept

  std::int64_t bytes_saved() const { return std::max<std::int64_t>(0, bytes_before - bytes_after); }
};

// The outputs, counts and sizes gathered so far (moved out of `totals`), on top of `result`'s
// state and texts; `files_discovered` is the count of planned inputs. The files' notes join only
// where one file has one.
jobs::RunResult with_run_totals(jobs::RunResult result, std::string output_path,
                                std::string output_root, std::size_t files_discovered,
                                RunTotals& totals);

// `result` with the skipped files and their reasons moved out of `totals`.
jobs::RunResult with_skipped_files(jobs::RunResult result, RunTotals& totals);

// A run stopped before input `from`: the stop text, the totals so far and the inputs left.
jobs::RunResult stopped_run_result(const std::vector<std::filesystem::path>& inputs,
                                   std::size_t from, std::string output_path,
                                   std::string output_root, RunTotals& totals);

}  // namespace corvanthel::tools
