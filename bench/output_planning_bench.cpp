// Output planning against the number of inputs: pdf_compress dry runs of 1,000, 10,000 and
// 100,000 picked PDFs in one folder, with unique names and in overwrite mode (target: linear
// growth, 100,000 under 1 s), of one picked folder (the folder scan keeps 2,500 of them), and of
// one PDF picked 5,000 and 50,000 times, whose outputs all want the same name (linear too).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/jobs/job_runner.hpp"
#include "core/tools/tool_table.hpp"

namespace {

namespace fs = std::filesystem;
using corvanthel::jobs::JobContext;
using corvanthel::jobs::JobRequest;

// One folder of `count` tiny files named 000000.pdf, 000001.pdf, ..., made once per count.
const std::vector<fs::path>& pdf_folder(std::size_t count) {
  static std::map<std::size_t, std::vector<fs::path>> made;
  auto found = made.find(count);
  if (found != made.end()) {
    return found->second;
  }
  const fs::path folder =
      fs::temp_directory_path() / ("corvanthel-plan-bench-" + std::to_string(count));
  fs::create_directories(folder);
  std::vector<fs::path> files;
  files.reserve(count);
  char name[32];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "%06zu.pdf", i);
    files.push_back(folder / name);
    if (!fs::exists(files.back())) {
      std::FILE* file = std::fopen(files.back().c_str(), "w");
      std::fputs("%PDF-1.4\n", file);
      std::fclose(file);
    }
  }
  return made.emplace(count, std::move(files)).first->second;
}

// The planning of `request`, timed; its size is `range(0)`.
void time_dry_runs(benchmark::State& state, const JobRequest& request) {
  for (auto _ : state) {
    const auto result = corvanthel::jobs::run_job(request, JobContext{.dry_run = true},
                                                  corvanthel::tools::tool_table());
    if (!result.ok) {
      state.SkipWithError(result.message.c_str());
    }
  }
  state.SetComplexityN(state.range(0));
}

void dry_run(benchmark::State& state, std::map<std::string, std::string> options, bool as_folder) {
  const std::vector<fs::path>& files = pdf_folder(static_cast<std::size_t>(state.range(0)));
  JobRequest request;
  request.tool_id = "pdf_compress";
  request.inputs = as_folder ? std::vector<fs::path>{files.front().parent_path()} : files;
  request.options = std::move(options);
  time_dry_runs(state, request);
}

// One PDF picked `range(0)` times.
void repeated_input(benchmark::State& state, std::map<std::string, std::string> options) {
  const fs::path file = pdf_folder(1).front();
  JobRequest request;
  request.tool_id = "pdf_compress";
  request.inputs.assign(static_cast<std::size_t>(state.range(0)), file);
  request.options = std::move(options);
  time_dry_runs(state, request);
}

void picked_files_unique(benchmark::State& state) { dry_run(state, {}, false); }
void picked_files_overwrite(benchmark::State& state) {
  dry_run(state, {{"conflict_mode", "overwrite"}}, false);
}
void picked_folder(benchmark::State& state) { dry_run(state, {}, true); }
void repeated_input_unique(benchmark::State& state) { repeated_input(state, {}); }
void repeated_input_overwrite(benchmark::State& state) {
  repeated_input(state, {{"conflict_mode", "overwrite"}});
}

}  // namespace

BENCHMARK(picked_files_unique)->RangeMultiplier(10)->Range(1'000, 100'000)
    ->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(picked_files_overwrite)->RangeMultiplier(10)->Range(1'000, 100'000)
    ->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(picked_folder)->RangeMultiplier(10)->Range(1'000, 100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(repeated_input_unique)->Arg(5'000)->Arg(50'000)
    ->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(repeated_input_overwrite)->Arg(5'000)->Arg(50'000)
    ->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_MAIN();
