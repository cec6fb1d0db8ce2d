// The picture size of one video for the page: ffprobe's first video stream, and the command that
// asks for it on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/commands/command.hpp"

namespace corvanthel::tools {

struct VideoDimensions {
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool operator==(const VideoDimensions&) const = default;
};

// The last "width=" and "height=" lines of ffprobe's output, as the picture is shown: swapped
// when its rotation ("rotation=" or "TAG:rotate=") is a quarter turn. None unless both are at
// least 1.
std::optional<VideoDimensions> read_video_dimensions_output(std::string_view output);

// None when ffprobe is not ready, the path is not a regular file, the run fails, times out or
// exits other than 0, or a value is missing or below 1.
std::optional<VideoDimensions> read_video_dimensions(const std::string& path);

// {"width", "height"}.
Json to_json(const VideoDimensions& dimensions);

// Argument "path"; the error text "Could not read video dimensions for that file.".
Result<Json> probe_video_dimensions_command(const commands::CommandContext& context,
                                            const commands::CommandArgs& args);
Result<Json> probe_video_dimensions_lost_worker(std::string_view failure);

}  // namespace corvanthel::tools
