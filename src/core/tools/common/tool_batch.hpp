// What every per-file tool shares: the stop text, the count clamp, the pending part of a
// stopped run and the walk over a run's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/runtime/cancel_flag.hpp"

namespace corvanthel::tools {

using runtime::kTaskStoppedText;

// The count, capped at the largest 32-bit unsigned value.
std::uint32_t clamp_u32(std::uint64_t value);

// Paths, names and sizes of the inputs from `from` on.
void add_pending_inputs(jobs::RunResult& result, const std::vector<std::filesystem::path>& inputs,
                        std::size_t from);

// What one file's work in a per-file run tells the run: go on to the next file (nothing set),
// stop here, or end the whole run with `run_end`.
struct BatchFileStep {
  bool is_stopped = false;
  std::optional<jobs::RunResult> run_end;

  static BatchFileStep next_file() { return {}; }
  static BatchFileStep stopped() { return {.is_stopped = true, .run_end = std::nullopt}; }
  static BatchFileStep ending(jobs::RunResult result) {
    return {.is_stopped = false, .run_end = std::move(result)};
  }
};

// A per-file run: how many files, each file's work, and the result of a run stopped at file
// `index` (before its work began or during it).
struct FileBatch {
  std::size_t file_count = 0;
  std::function<BatchFileStep(std::size_t index)> run_file;
  std::function<jobs::RunResult(std::size_t index)> stopped_at;
};

// The files one at a time, a stop checked before each. The answer is the run's early end (the
// stopped result, or the result a file's work ended the run with); none once every file had
// its turn.
std::optional<jobs::RunResult> run_file_batch(const FileBatch& batch,
                                              const jobs::JobContext& context);

}  // namespace corvanthel::tools
