// "video_convert": the options, the plan (picked folders walked for videos, one output per
// video) and the per-file run with one ffmpeg run each.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/result.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/tools/common/destination_options.hpp"
#include "core/tools/media/video_convert_presets.hpp"

namespace corvanthel::tools {

struct VideoConvertOptions {
  std::vector<std::filesystem::path> inputs;
  std::string preset_id = "mp4_balanced";  // always a known id
  std::string scale;  // as received; empty: not set
  std::string fps;    // as received; empty: not set
  Destination destination;
  VideoContainerKind output_kind = VideoContainerKind::mp4;
};

struct VideoConvertPlan {
  std::vector<std::filesystem::path> inputs;
  std::vector<std::filesystem::path> outputs;
  std::string output_root;
  std::string summary;
};

Result<VideoConvertOptions> read_video_convert_options(const jobs::JobRequest& request);

// The first failure of: inputs exist, an output folder when one is asked for, the preset's kind
// is the chosen kind, no size or rate with stream copy, size and rate in their safe forms.
Result<void> validate_video_convert_options(const VideoConvertOptions& options);

// Reads folders and file metadata; writes nothing and runs nothing.
Result<VideoConvertPlan> plan_video_convert(const VideoConvertOptions& options);

// Never fails with an error text: every outcome is a RunResult.
jobs::RunResult run_video_convert(const VideoConvertOptions& options,
                                  const jobs::JobContext& context);

// The job runner's row for "video_convert".
const jobs::ToolEntry& video_convert_tool();

}  // namespace corvanthel::tools
