// "video_edit": one list of edit operations applied to every picked video, one new video per
// input, each made by one ffmpeg run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/result.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/tools/common/destination_options.hpp"
#include "core/tools/media/video_edit_operations.hpp"

namespace corvanthel::tools {

struct VideoEditOptions {
  std::vector<std::filesystem::path> inputs;
  std::vector<VideoEditOperation> operations;
  Destination destination;
};

struct VideoEditPlan {
  std::vector<std::filesystem::path> inputs;
  std::vector<std::filesystem::path> outputs;
  std::string output_root;
  std::string summary;
};

Result<VideoEditOptions> read_video_edit_options(const jobs::JobRequest& request);

// Reads folder listings and file metadata only.
Result<VideoEditPlan> plan_video_edit(const VideoEditOptions& options);

// Two paths whose texts are equal once ASCII letters are lower-cased.
bool has_duplicate_output_paths(const std::vector<std::filesystem::path>& paths);

// Never fails with an error text: every outcome is a RunResult.
jobs::RunResult run_video_edit(const VideoEditOptions& options, const jobs::JobContext& context);

// The job runner's row for "video_edit".
const jobs::ToolEntry& video_edit_tool();

}  // namespace corvanthel::tools
