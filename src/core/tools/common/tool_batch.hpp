// What every per-file tool shares: the stop text, option reading, the count clamp, the pending
// part of a stopped run, and the runner of a tool entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/result.hpp"

namespace corvanthel::tools {

inline constexpr const char* kTaskStoppedText = "You stopped this task before it finished.";

// The option's value as sent, `fallback` when the key is absent.
std::string request_option_or(const jobs::JobRequest& request, const std::string& key,
                              std::string fallback);

// The count, capped at the largest 32-bit unsigned value.
std::uint32_t clamp_u32(std::uint64_t value);

// Paths, names and sizes of the inputs from `from` on.
void add_pending_inputs(jobs::RunResult& result, const std::vector<std::filesystem::path>& inputs,
                        std::size_t from);

// The runner of a tool entry: the options read from the request, then the run.
template <typename Options>
jobs::RunResult run_read_options(Result<Options> options,
                                 jobs::RunResult (*run)(const Options&, const jobs::JobContext&),
                                 const jobs::JobContext& context) {
  if (!options) {
    return jobs::failed_run_result(options.error());
  }
  return run(*options, context);
}

// The dry run of a tool entry: the options read from the request, planned, the plan's summary.
template <typename Options, typename Plan>
Result<std::string> plan_summary(Result<Options> options, Result<Plan> (*plan)(const Options&)) {
  if (!options) {
    return std::move(options).take_error();
  }
  auto planned = plan(*options);
  if (!planned) {
    return std::move(planned).take_error();
  }
  return std::move(planned->summary);
}

}  // namespace corvanthel::tools
