// What the PDF tool tests share beside their fixtures: a placeholder PDF, the names in a folder,
// a job started through the headless host, and planned outputs matched against patterns.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::testing {

// A file holding only a PDF header, its folders made first. Enough for planning, not for a run.
void touch_pdf(const std::filesystem::path& path);

// The file names directly in `folder`, sorted.
std::vector<std::string> file_names_in(const std::filesystem::path& folder);

enum class InvokeStderr { dropped, with_output };

// `corvanthel-invoke --wait-job start_job` with {"request": request}.
ShellRun run_start_job_and_wait(const Json& request,
                                InvokeStderr stderr_use = InvokeStderr::dropped);

// The same with stderr dropped, expecting exit code 0: the final job snapshot, a discarded
// JSON value when the output is not JSON.
Json start_job_and_wait(const Json& request);

// Each path, relative to `root`, matches the regular expression at its position. The caller
// checks that the counts agree.
void expect_relative_paths_match(const std::vector<std::filesystem::path>& paths,
                                 const std::filesystem::path& root,
                                 const std::vector<std::string>& patterns);

}  // namespace corvanthel::testing
