// The start_job request as the page sends it, and the job request the runner and tools read.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/commands/command_args.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::jobs {

struct StartJobRequest {
  std::string tool_id;
  std::vector<std::string> inputs;
  std::vector<std::string> visual_inputs;
  std::vector<std::string> urls;
  std::optional<std::string> output;
  std::optional<std::string> output_dir;
  std::optional<std::string> preset;
  std::optional<std::string> password;
  bool dry_run = false;
  std::map<std::string, std::string> options;
};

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

// Reads the request from its object or array form; the error is the description of the first
// fault met (a missing field, or a value of the wrong kind).
Result<StartJobRequest> read_start_job_request(const Json& value);

// Reads the argument `key` of a command ("request" for start_job); a refusal is the shell's
// argument error for that command and key.
Result<StartJobRequest> read_start_job_request_arg(const commands::CommandArgs& args,
                                                   std::string_view key = "request");

// One path per text, every character kept.
std::vector<std::filesystem::path> texts_to_paths(const std::vector<std::string>& texts);

JobRequest to_job_request(const StartJobRequest& request);

struct ToolEntry;

// Refuses a request that names a path no file can have (platform::can_name_file): no system
// call may see it cut short at the character. Looked at, in this order: each input, each visual
// input, the output and the output folder. An input or a visual input is refused in the tool's
// own words when its entry has them, the rest with unusable_path_text. Then an input or a
// visual input that is a named pipe, a device or a socket is refused with the reason
// (runtime::special_input_refusal). Settings are the tools' own to check: most never name a
// file. `tool` may be null.
Result<void> check_request_paths(const JobRequest& request, const ToolEntry* tool);

// "'{}' cannot be used as a path: it holds a character no file name can have."
std::string unusable_path_text(const std::filesystem::path& path);

}  // namespace corvanthel::jobs
