// What the tool tests set up before a run: a tool's job request, stand-in input files, and paths
// as text for comparing plans.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"

namespace corvanthel::testing {

// The requests of one tool: `request(inputs, options, preset)`, every other field empty.
class ToolRequest {
 public:
  explicit ToolRequest(std::string tool_id) : tool_id_(std::move(tool_id)) {}
  jobs::JobRequest operator()(std::vector<std::filesystem::path> inputs,
                              std::map<std::string, std::string> options = {},
                              std::optional<std::string> preset = std::nullopt) const;

 private:
  std::string tool_id_;
};

// A small file holding `contents`, its folders made: an input whose bytes do not matter.
void touch(const std::filesystem::path& path, std::string_view contents = "x");

// A run's message and each skipped file's reason, for a failed assertion.
std::string failure_text(const jobs::RunResult& result);

// Each path relative to `root`, in order.
std::vector<std::string> relative_texts(const std::vector<std::filesystem::path>& paths,
                                        const std::filesystem::path& root);

}  // namespace corvanthel::testing
