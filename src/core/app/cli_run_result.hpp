// The answer of a command-line run or plan, shared by the mode and by recipes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/json.hpp"

namespace corvanthel::app {

struct CliRunResult {
  bool ok = false;
  std::string message{};
  std::string summary{};
  // A dry run's options as read and the keys the tool ignored (RunResult's).
  std::vector<jobs::ReadOption> read_options{};
  std::vector<std::string> ignored_options{};
};

Json to_json(const CliRunResult& result);

// The answer of a run; the keys the caller's request took its own fields from (`own_words`)
// are not counted among those the tool ignored.
CliRunResult cli_run_result(jobs::RunResult result, std::span<const std::string_view> own_words);

}  // namespace corvanthel::app
