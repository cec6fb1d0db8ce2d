// What the PDF tool tests share beside their fixtures.
#include "kit/pdf_tool_kit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "core/text.hpp"

namespace corvanthel::testing {

namespace fs = std::filesystem;

void touch_pdf(const fs::path& path) {
  fs::create_directories(path.parent_path());
  write_file(path, "%PDF-1.4\n");
}

std::vector<std::string> file_names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ShellRun run_start_job_and_wait(const Json& request, InvokeStderr stderr_use) {
  const Json args = {{"request", request}};
  const std::string quoted_args = "'" + text::replace_all(args.dump(), "'", "'\\''") + "'";
  return run_shell((bin_dir() / "corvanthel-invoke").string() + " --wait-job start_job " +
                   quoted_args +
                   (stderr_use == InvokeStderr::dropped ? " 2>/dev/null" : " 2>&1"));
}

Json start_job_and_wait(const Json& request) {
  const ShellRun run = run_start_job_and_wait(request);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  return Json::parse(run.output, nullptr, false);
}

void expect_relative_paths_match(const std::vector<fs::path>& paths, const fs::path& root,
                                 const std::vector<std::string>& patterns) {
  for (std::size_t i = 0; i < patterns.size() && i < paths.size(); ++i) {
    const std::string relative = fs::relative(paths[i], root).string();
    EXPECT_TRUE(std::regex_match(relative, std::regex(patterns[i]))) << relative;
  }
}

}  // namespace corvanthel::testing
