// The video editor's two filter chains for one file: what each operation adds to the video
// stream and to the audio stream, and how long the clip is after each step.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/tools/media/video_edit_operations.hpp"

namespace corvanthel::tools {

struct VideoEditFilters {
  std::vector<std::string> video_filters;
  std::vector<std::string> audio_filters;
};

// The clip's length after one operation: a trim keeps at most what lies past its start, a
// speed change divides by the multiplier, every other kind keeps it.
double length_after_operation(const VideoEditOperation& operation, double seconds);
std::optional<double> length_after_operations(const std::vector<VideoEditOperation>& operations,
                                              std::optional<double> seconds);

// `input_seconds`, when known, is the length where the list starts: a fade-out then starts at
// its place from the end; without it the stream is reversed, faded in and reversed back.
// A resize that shrinks fits the picture within its box by the tools' one frame-size rule
// (fit_frame_term).
// Fails only on a trim that keeps nothing and on sound to normalise that is shorter than 0.5 s
// where the list ends.
Result<VideoEditFilters> build_video_edit_filters(const std::vector<VideoEditOperation>& operations,
                                                  bool muted,
                                                  std::optional<double> input_seconds);

}  // namespace corvanthel::tools
