// The video editor's ffmpeg argument list for one file: inputs (with a fast seek for a lone
// trim), the music and watermark inputs, the filters as chains or as one graph, the encoder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/tools/media/media_probe.hpp"
#include "core/tools/media/video_edit_operations.hpp"

namespace corvanthel::tools {

// `input_seconds`, when known, is the input's length: fade-outs, the music's among them, are
// then placed by time (a fade longer than what it fades is cut to it), and a looped watermark
// ends a second after the longest the video can be. `input_audio`, the input's first audio
// stream as probed, adds channel_layout_args for the aac encoder. The picture's sides come out
// even, as the encoder needs. An input without sound
// (`input_has_audio` false) under music gets the music alone, cut at the output's length, which
// `input_seconds` must then give. Runs nothing and touches no file.
Result<std::vector<std::string>> build_video_edit_args(
    const std::filesystem::path& input, const std::filesystem::path& output,
    const std::vector<VideoEditOperation>& operations, std::optional<double> input_seconds,
    const AudioFormat& input_audio = {}, bool input_has_audio = true);

// The list keeps the clip's timing, or changes it only by a lone trim that the input seek
// does, which cuts the subtitles with the rest; any other trim or a speed change leaves the
// subtitles out ("-sn").
bool video_edit_keeps_subtitles(const std::vector<VideoEditOperation>& operations);

// The list needs the clip's length: for a fade-out to place (a fade's, or the first music's), or
// for sound to normalise, which must be long enough.
bool video_edit_needs_length(const std::vector<VideoEditOperation>& operations);

}  // namespace corvanthel::tools
