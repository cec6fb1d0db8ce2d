// The helper runner's own cost: spawn, drain and reap of `true`, run to the end and streamed.
#include <benchmark/benchmark.h>

#include "core/platform/process.hpp"
#include "core/runtime/helper_process.hpp"

namespace {

using corvanthel::runtime::HelperCommand;

const std::filesystem::path& true_program() {
  // The static is initialised on the first call, so PATH is searched once and later iterations
  // only get the stored path.
  static const std::filesystem::path program =
      corvanthel::platform::find_executable_on_path("true").value_or("/bin/true");
  return program;
}

void run_to_end_true(benchmark::State& state) {
  for (auto _ : state) {
    auto capture = corvanthel::runtime::run_helper_to_end(HelperCommand(true_program()));
    benchmark::DoNotOptimize(capture);
  }
}

void streaming_true(benchmark::State& state) {
  // Nothing here sets the flag, so no iteration is asked to stop early.
  const corvanthel::runtime::CancelFlag cancel;
  for (auto _ : state) {
    auto output = corvanthel::runtime::run_helper_streaming(HelperCommand(true_program()), cancel);
    benchmark::DoNotOptimize(output);
  }
}

}  // namespace

// Each benchmark is repeated for at least two seconds, which averages out the uneven cost of
// starting a process.
BENCHMARK(run_to_end_true)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(streaming_true)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
