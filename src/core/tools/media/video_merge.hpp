// "video_merge": two or more clips joined in order into one new file, by stream copy when every
// clip has the same form, else re-encoded in one ffmpeg run with optional per-join transitions.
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
#include "core/runtime/helper_process.hpp"
#include "core/tools/common/destination_options.hpp"
#include "core/tools/media/media_batch.hpp"
#include "core/tools/media/media_probe.hpp"

namespace corvanthel::tools {

// Clip facts

// The stream facts of one clip; unknown facts are empty texts and zeros.
struct ClipDetails {
  std::string format_name;
  std::string video_codec;
  std::string frame_rate;  // r_frame_rate as printed, never evaluated
  std::string audio_codec;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t channels = 0;
  std::int32_t sample_rate = 0;
  bool has_video = false;
  bool has_audio = false;
  std::int32_t video_frames = 0;  // the first picture stream's stated frame count, 0 unstated

  bool operator==(const ClipDetails&) const = default;
};

// A single still picture: a picture format read as one image, or a picture stream of one frame.
bool is_still_picture(const ClipDetails& details);

// Reads ffprobe's "format=format_name:stream=codec_type,codec_name,..." lines. The k-th
// "codec_name=" belongs to the k-th "codec_type=", whichever of the two comes first; every other
// key belongs to the most recent "codec_type=".
ClipDetails read_clip_details(std::string_view output);

// None only when the query answers none.
std::optional<ClipDetails> probe_clip_details(const std::optional<std::filesystem::path>& ffprobe,
                                              const std::filesystem::path& media);

// What a combine reads of one clip, all from one ffprobe: its facts (streams, length and whether
// that length holds) and its details, none when there was no ffprobe to ask.
struct ClipFacts {
  MediaFacts facts;
  std::optional<ClipDetails> details;
};

// The facts probe asking for the details' entries too; kDamagedMediaText when ffprobe cannot
// read the clip. Without ffprobe: both kinds of stream, nothing else known.
Result<ClipFacts> probe_clip_facts(const std::optional<std::filesystem::path>& ffprobe,
                                   const std::filesystem::path& media);

// Options and plan

enum class VideoMergeTransition : std::uint8_t { none = 0, fade = 1, dissolve = 2, slide = 3, wipe = 4 };

// Trimmed, ASCII letters lowered: "fade", "dissolve", "slide", "wipe"; anything else is none.
VideoMergeTransition parse_gap_transition(std::string_view piece);
// Split at every ",", empty pieces kept.
std::vector<VideoMergeTransition> parse_gap_transitions(std::string_view value);
// Split at every ",", each piece trimmed and read as a 32-bit float; pieces that do not read
// are dropped.
std::vector<float> parse_gap_durations(std::string_view value);
// xfade's name: "fade", "dissolve", "slideleft", "wipeleft"; empty for none.
std::string_view transition_filter_name(VideoMergeTransition transition);

struct VideoMergeOptions {
  std::vector<std::filesystem::path> inputs;
  std::filesystem::path output;
  std::string unique_marker{kDefaultUniqueMarker};
  std::vector<VideoMergeTransition> gap_transitions;
  std::vector<float> gap_durations;
  bool prefer_stream_copy = true;
};

struct VideoMergePlan {
  std::vector<std::filesystem::path> inputs;
  std::filesystem::path output;
  std::string summary;
  bool uses_transitions = false;
};

Result<VideoMergeOptions> read_video_merge_options(const jobs::JobRequest& request);
// Pure: touches no file.
Result<VideoMergePlan> plan_video_merge(const VideoMergeOptions& options);

// Fast combine

inline constexpr std::string_view kConcatListName = ".corvanthel-merge-concat.txt";

// Exactly three bytes equal to "mp4", ASCII case ignored.
bool is_mp4_extension(std::string_view extension);

// Ok, or the reason the clips cannot be joined by stream copy, from their probed details, one
// per input (none: the clip could not be read). Stops at the first clip that fails.
Result<void> check_fast_combine(const std::vector<std::filesystem::path>& inputs,
                                const std::vector<std::optional<ClipDetails>>& details);

// One "file '{}'" line per input: its own bytes made absolute, "'" written as "'\''". None when a
// path holds a line feed or carriage return, which would add lines.
std::optional<std::string> concat_list_text(const std::vector<std::filesystem::path>& inputs);

// The concat demuxer's argument list, without the program.
std::vector<std::string> fast_combine_args(const std::filesystem::path& list,
                                           const std::filesystem::path& output);

// Writes the list beside the output (replacing whatever is at its name), runs ffmpeg, removes
// the list. A failed or stopped run takes back the output it made.
runtime::HelperOutcome run_fast_combine(const std::vector<std::filesystem::path>& inputs,
                                        const std::filesystem::path& output,
                                        const runtime::CancelFlag& cancel,
                                        const FfmpegProgress& progress = {});

// Standard combine

enum class VideoChain : std::uint8_t { scaled = 1, unscaled, timed };

// What the graph needs beyond the clips' order.
struct CombineGraphRequest {
  VideoChain chain = VideoChain::scaled;
  // Per clip: none for a clip with sound, else its length in seconds (above 0).
  std::vector<std::optional<double>> silent_lengths;
  std::vector<double> durations;  // per clip, 0 when unknown; read only with transitions
  std::vector<VideoMergeTransition> transitions;
  std::vector<float> gap_durations;
  std::size_t gap_count = 0;
  bool uses_transitions = false;
  // Per clip, when given: a still picture, held for its length in `durations`.
  std::vector<bool> stills;
};

struct CombineGraph {
  std::string graph;
  std::string video_label;
  std::string sound_label;
};

// The filter graph and its final labels, or the refusal of a transition or length.
Result<CombineGraph> build_combine_graph(const CombineGraphRequest& request);

// "-y", the inputs, `graph_args`, the maps, frames kept at their own times ("-fps_mode vfr"),
// the H.264/AAC encoder arguments and the output.
std::vector<std::string> standard_combine_args(const std::vector<std::filesystem::path>& inputs,
                                               const CombineGraph& graph,
                                               const std::vector<std::string>& graph_args,
                                               const std::filesystem::path& output);

// Builds the graph from clips already probed, one per input, and runs ffmpeg: the chain from
// their details, a silent clip's length from `durations`, else from its facts. Every check
// comes before ffmpeg starts; a failed or stopped run takes back the output it made. With a
// report in `progress`, the run is followed against the joined length of `durations`.
runtime::HelperOutcome run_standard_combine(const std::vector<std::filesystem::path>& inputs,
                                            const std::vector<ClipFacts>& clips,
                                            const std::vector<double>& durations,
                                            const std::vector<VideoMergeTransition>& transitions,
                                            const std::vector<float>& gap_durations,
                                            std::size_t gap_count, bool uses_transitions,
                                            const std::filesystem::path& output,
                                            const runtime::CancelFlag& cancel,
                                            FfmpegProgress progress = {});

// The job

// Never fails with an error text: every outcome is a RunResult.
jobs::RunResult run_video_merge(const VideoMergeOptions& options, const jobs::JobContext& context);

// The job runner's row for "video_merge".
const jobs::ToolEntry& video_merge_tool();

}  // namespace corvanthel::tools
