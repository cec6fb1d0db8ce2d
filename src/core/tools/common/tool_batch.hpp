// What every per-file tool shares: the stop text, the count clamp and the pending part of a
// stopped run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

}  // namespace corvanthel::tools
