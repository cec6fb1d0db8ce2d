// What every per-file tool shares.
#include "core/tools/common/tool_batch.hpp"

#include <algorithm>
#include <limits>

#include "core/runtime/output_rules.hpp"

namespace corvanthel::tools {

// The comparison runs in 64 bits, before the cast, which would otherwise wrap: 4,294,967,296 gives
// 4,294,967,295 and not 0.
std::uint32_t clamp_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

void add_pending_inputs(jobs::RunResult& result, const std::vector<std::filesystem::path>& inputs,
                        std::size_t from) {
  auto pending = runtime::collect_pending_inputs(inputs, from);
  result.pending_input_paths = std::move(pending.paths);
  result.pending_input_names = std::move(pending.names);
  result.pending_input_bytes = std::move(pending.sizes);
}

std::optional<jobs::RunResult> run_file_batch(const FileBatch& batch,
                                              const jobs::JobContext& context) {
  for (std::size_t i = 0; i < batch.file_count; ++i) {
    // A stop seen here or inside the file's work reports the same index, so file `i` belongs to
    // the unfinished ones in both cases.
    if (context.is_cancelled()) {
      return batch.stopped_at(i);
    }
    BatchFileStep step = batch.run_file(i);
    // Tested first, so a stop wins over `run_end` should a step set both.
    if (step.is_stopped) {
      return batch.stopped_at(i);
    }
    if (step.run_end) {
      return std::move(step.run_end);
    }
  }
  return std::nullopt;
}

}  // namespace corvanthel::tools
