// The job request the runner and tools read, and the start_job request the page sends around it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/command_args.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::jobs {

struct JobRequest {
  std::string tool_id;
  std::vector<std::filesystem::path> inputs;
  std::vector<std::filesystem::path> visual_inputs;
  std::vector<std::string> urls;
  std::optional<std::filesystem::path> output;
  std::optional<std::filesystem::path> output_dir;
  std::optional<std::string> preset;
  std::optional<std::string> password;
  std::map<std::string, std::string> options;
};

// The start_job request: the job, and whether it is only planned. Path texts become paths with
// every character kept.
struct StartJobRequest {
  JobRequest job;
  bool dry_run = false;
};

// Reads the request from its object or array form; the error is the description of the first
// fault met (a missing field, or a value of the wrong kind).
Result<StartJobRequest> read_start_job_request(const Json& value);

// Reads the argument `key` of a command ("request" for start_job); a refusal is the shell's
// argument error for that command and key.
Result<StartJobRequest> read_start_job_request_arg(const commands::CommandArgs& args,
                                                   std::string_view key = "request");

// One path per text, every character kept.
std::vector<std::filesystem::path> texts_to_paths(const std::vector<std::string>& texts);

// "'{}' cannot be used as a path: it holds a character no file name can have.", or `wording`
// (its "{}" the path) when given.
std::string unusable_path_text(const std::filesystem::path& path, std::string_view wording = {});

}  // namespace corvanthel::jobs
