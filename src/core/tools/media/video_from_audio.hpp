// "video_from_audio": one MP4 per audio file, the chosen pictures and clips shown one after
// another at 1280x720 and repeated until the audio ends. Options, probes, the visual sequence,
// the names, the ffmpeg command and the job.
#pragma once

#include <cstdint>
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
#include "core/tools/media/media_args.hpp"
#include "core/tools/media/media_probe.hpp"

namespace corvanthel::tools {

enum class VideoFromAudioTransition : std::uint8_t { none = 0, fade = 1, slide = 2, wipe = 3 };

// ASCII letters lowered, nothing trimmed: "fade", "slide", "wipe"; anything else is none.
VideoFromAudioTransition parse_video_from_audio_transition(std::string_view text);

struct VideoFromAudioOptions {
  std::vector<std::filesystem::path> audio_inputs;
  std::vector<std::filesystem::path> visual_inputs;
  Destination destination;
  double image_duration_seconds = 20;  // 1 to 600
  double transition_duration_seconds = 0.5;  // as sent
  VideoFromAudioTransition transition = VideoFromAudioTransition::none;
};

// One accepted picture or clip; a picture lasts the image duration, a clip its probed length.
struct VisualSource {
  std::filesystem::path path;
  double duration_seconds = 0;
  bool is_video = false;
};

struct VisualSegment {
  std::filesystem::path path;
  double length_seconds = 0;
  double transition_seconds = 0;  // overlap with the segment before; 0 is a cut
  bool is_video = false;

  bool operator==(const VisualSegment&) const = default;
};

struct VisualSequence {
  std::vector<VisualSegment> segments;
  double audio_seconds = 0;
};

struct VideoFromAudioInput {
  std::filesystem::path path;
  double length_seconds = 0;
  // The probe found nothing that makes the header's length doubtful: no measuring pass.
  bool is_length_confirmed = false;
  std::filesystem::path base;  // the picked folder, else the file's own folder
  bool from_folder = false;
  AudioFormat sound;  // its first audio stream as probed
};

struct VideoFromAudioPlan {
  VisualSequence first_sequence;  // against the first audio file, as a check
  std::vector<VideoFromAudioInput> audio;
  std::vector<VisualSource> sources;
  std::vector<std::filesystem::path> outputs;  // one per audio file
  // Audio files passed over (unreadable, too short, without sound) and why.
  std::vector<std::string> skipped_names;
  std::vector<std::string> skipped_reasons;
  std::string output_root;
  std::string summary;
};

// A number is the whole text: a decimal with optional sign, fraction and exponent, or "inf",
// "infinity" or "nan" in any case, signed or not. Anything else counts as absent.
std::optional<double> parse_video_from_audio_number(std::string_view text);

Result<VideoFromAudioOptions> read_video_from_audio_options(const jobs::JobRequest& request);

// "png", "jpg", "jpeg" or "webp", ASCII case ignored.
bool is_picture_file(const std::filesystem::path& path);

// The segments that cover `audio_seconds`: the sources in turn, from the first, again and again;
// the last one cut where the audio ends. No segments when the audio is at most 0.001 s.
Result<VisualSequence> build_visual_sequence(const std::vector<VisualSource>& sources,
                                             VideoFromAudioTransition transition,
                                             double audio_seconds, double transition_seconds);

// Runs ffprobe (located once) on every audio file and clip; writes nothing.
Result<VideoFromAudioPlan> plan_video_from_audio(const VideoFromAudioOptions& options);

// "[v{start}]" up to "[v{end - 1}]".
std::vector<std::string> numbered_video_labels(std::size_t start, std::size_t end);

struct VideoFromAudioGraph {
  std::string graph;
  std::string final_label;
};

// The normalising chain of every input and their joins. A sequence of one picture only (every
// segment the same picture) is one input read once, its frame held by the chain for the whole
// audio. Needs at least one segment.
VideoFromAudioGraph build_video_from_audio_graph(const VisualSequence& sequence,
                                                 VideoFromAudioTransition transition);

// The whole ffmpeg argument list, without the program, with `graph_args` in the graph's place;
// `sound` (the audio file's, as probed) adds channel_layout_args for the aac encoder.
std::vector<std::string> video_from_audio_args(const std::filesystem::path& audio,
                                               const std::filesystem::path& output,
                                               const VisualSequence& sequence,
                                               const VideoFromAudioGraph& graph,
                                               const std::vector<std::string>& graph_args,
                                               const AudioFormat& sound = {});

// The argument list a run uses: the graph as an argument up to `limit` bytes, else as a script
// file in `script_dir`, which must outlive the run.
Result<FilterGraphArgs> video_from_audio_run_args(const std::filesystem::path& audio,
                                                  const std::filesystem::path& output,
                                                  const VisualSequence& sequence,
                                                  VideoFromAudioTransition transition,
                                                  std::size_t limit = kFilterGraphArgLimit,
                                                  const AudioFormat& sound = {});

// 0.2 + 0.75 (k + 0.5) / max(n, 1) in 32-bit floating point, at most 1.
float video_from_audio_progress(std::size_t index, std::size_t total);

// Never fails with an error text: every outcome is a RunResult.
jobs::RunResult run_video_from_audio(const VideoFromAudioOptions& options,
                                     const jobs::JobContext& context);

// The job runner's row for "video_from_audio".
const jobs::ToolEntry& video_from_audio_tool();

}  // namespace corvanthel::tools
