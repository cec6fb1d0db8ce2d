// hash_open_file on one file, for a side-by-side run with b3sum:
//   content_hash_bench FILE        prints the digest once
//   content_hash_bench             Google Benchmark over a generated 256 MiB file
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/platform/file_actions.hpp"
#include "core/tools/housekeeping/content_hash.hpp"

namespace {

corvanthel::Result<std::string> hash_of_file(const std::filesystem::path& path) {
  // A failed open is turned into error text from the path and the stored error number, so main can
  // print the reason.
  auto file = corvanthel::platform::open_regular_file(path);
  if (!file) {
    return corvanthel::make_error(corvanthel::tools::read_failure_text(path, file.error_number));
  }
  return corvanthel::tools::hash_open_file(*file);
}

void hash_generated_file(benchmark::State& state) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "corvanthel-content-hash-bench.bin";
  {
    // The inner scope ends before timing starts, so the stream is flushed and closed and every
    // timed pass reads the full 256 MiB.
    std::ofstream out(file, std::ios::binary);
    // The fixed seed gives the same bytes on each run, which keeps results comparable.
    std::mt19937_64 random(1);
    std::string block(1 << 20, '\0');
    for (int mib = 0; mib < 256; ++mib) {
      for (char& byte : block) {
        byte = static_cast<char>(random());
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(hash_of_file(file));
  }
  // The iteration count is widened first because 8 passes of 268,435,456 bytes already exceed a
  // 32-bit int.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (256 << 20));
  std::filesystem::remove(file);
}
BENCHMARK(hash_generated_file)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A lone argument starting with '-' is left for Google Benchmark to read as a flag.
  if (argc == 2 && argv[1][0] != '-') {
    const auto hash = hash_of_file(argv[1]);
    if (!hash) {
      std::fprintf(stderr, "%s\n", hash.error().c_str());
      return 1;
    }
    std::printf("%s  %s\n", hash.value().c_str(), argv[1]);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
