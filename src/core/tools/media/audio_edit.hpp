// "audio_edit": the edit operations and their JSON form, the built-in templates, the checks, the
// filter chain and encoder of an output, the options, the plan, and the two runs: one ffmpeg run
// per file, or every file edited, joined in a work folder and edited once more.
#pragma once

#include <cstddef>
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
#include "core/runtime/output_rules.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/tools/common/destination_options.hpp"
#include "core/tools/media/media_batch.hpp"
#include "core/tools/media/media_probe.hpp"

namespace corvanthel::tools {

enum class AudioEditOperationKind : std::uint8_t {
  trim = 0,
  volume = 1,
  normalize = 2,
  merge = 3,
  fade = 4,
  remove_silence = 5,
  speed = 6,
};

struct AudioEditOperation {
  AudioEditOperationKind kind = AudioEditOperationKind::trim;
  std::string trim_start;
  std::string trim_duration = "30.00";
  double volume_percent = 100;
  double fade_in_seconds = 0.5;
  double fade_out_seconds = 0.5;
  double threshold_db = -35;
  double minimum_silence_seconds = 0.3;
  double speed_multiplier = 1.25;

  bool operator==(const AudioEditOperation&) const = default;
};

// The template defaults: as an absent JSON field, except `trim_start` "0.00".
AudioEditOperation default_audio_edit_operation(AudioEditOperationKind kind);

// A JSON array of objects or positional arrays; blank text gives an empty list. A fault is
// "Could not read edit operations: {the reader's description}".
Result<std::vector<AudioEditOperation>> parse_audio_edit_operations(std::string_view text);

// "builtin-louder", "builtin-cleanup", "builtin-combine", matched byte for byte.
std::optional<std::vector<AudioEditOperation>> builtin_audio_edit_template(std::string_view id);

// The option `operations` when it holds a list, else the preset's template, else
// "Add at least one edit operation.".
Result<std::vector<AudioEditOperation>> resolve_audio_edit_operations(
    const std::optional<std::string>& preset, const std::optional<std::string>& operations);

// The first failed check's message for the operation's kind.
std::optional<std::string> validate_audio_edit_operation(const AudioEditOperation& operation);

// The list holds a fade with a fade-out, so its chain is best built with the input's length.
bool has_fade_out(const std::vector<AudioEditOperation>& operations);

// The audio filter chain; empty when no operation yields a filter. With the input's length in
// seconds it is carried through the list, and a fade-out is "afade=t=out" from the end's known
// position; without it (or once an operation makes it unknown) a fade-out reverses the audio.
// Loudness normalisation works at 192 kHz, so it is followed by a format step back to the
// input's sample rate (48 kHz when that is unknown).
std::string build_audio_filter_chain(const std::vector<AudioEditOperation>& operations,
                                     std::optional<double> input_seconds = std::nullopt,
                                     std::optional<int> input_sample_rate = std::nullopt);

// The path's extension, ASCII-lowered, when it is one of the ten audio outputs; else "wav".
std::string audio_output_extension(const std::filesystem::path& path);

struct AudioEncoder {
  const char* codec;
  const char* bitrate;  // empty: no "-b:a"
  bool is_adts = false;  // "-f" "adts"
  // The rates in hertz the encoder reaches its bitrate at, both ends included; 0: any.
  int lowest_sample_rate = 0;
  int highest_sample_rate = 0;
};

// By audio_output_extension of the output.
AudioEncoder audio_encoder_for(const std::filesystem::path& output);

// "-y -i IN -vn [-af CHAIN] -c:a CODEC [-b:a RATE] [-ar HZ] [-ac N] [-f adts] OUT".
// `input_audio` is the input's first audio stream as probed (0 where unknown): its rate, at most
// highest_sample_rate of the encoder (192 kHz for those that list their own), is the
// normalisation's; "-ar" brings a known rate above highest_sample_rate down to it and one
// outside the encoder's rates to the nearer end of them, and "-ac" comes from
// channel_layout_args.
std::vector<std::string> build_audio_edit_args(const std::filesystem::path& input,
                                               const std::filesystem::path& output,
                                               const std::vector<AudioEditOperation>& operations,
                                               std::optional<double> input_seconds,
                                               const AudioFormat& input_audio = {});

// The format of the merge flow's join.
struct AudioJoinFormat {
  int sample_rate = 48000;
  int channels = 2;
  bool operator==(const AudioJoinFormat&) const = default;
};

// The highest sample rate (at most kHighestOutputSampleRate) and channel count among the
// files; 48000 Hz and 2 channels for what none of them tells.
AudioJoinFormat highest_audio_format(const std::optional<std::filesystem::path>& ffprobe,
                                     const std::vector<std::filesystem::path>& files);

// The join of the merge flow: every file in order, each brought to `format`, into one
// pcm_s16le WAV.
std::vector<std::string> build_audio_join_args(const std::vector<std::filesystem::path>& files,
                                               const std::filesystem::path& joined,
                                               const AudioJoinFormat& format);

// One edit: the input checked for sound and measured first when the list holds a trim or a
// fade-out (a trim starting past the end fails), then one ffmpeg run that takes back its output
// when it fails, is stopped or holds no audio; followed between the reports of `span` when given.
// The file takes its name as `placing` says.
runtime::HelperOutcome run_audio_edit_ffmpeg(const std::filesystem::path& input,
                                             const std::filesystem::path& output,
                                             const std::vector<AudioEditOperation>& operations,
                                             const jobs::JobContext& context,
                                             const std::optional<std::filesystem::path>& ffprobe,
                                             const runtime::OutputPlacing& placing = {},
                                             const std::optional<MediaProgressSpan>& span = {});

struct AudioEditOptions {
  std::vector<std::filesystem::path> inputs;
  std::vector<AudioEditOperation> operations;
  Destination destination;
};

struct AudioEditPlan {
  std::vector<std::filesystem::path> inputs;
  std::vector<std::filesystem::path> outputs;  // one per input; with merge exactly one
  std::string output_root;
  std::string summary;
  bool merge = false;
};

Result<AudioEditOptions> read_audio_edit_options(const jobs::JobRequest& request);

// Reads folders and file metadata; writes nothing and runs nothing.
Result<AudioEditPlan> plan_audio_edit(const AudioEditOptions& options);

// The merge flow's work folder inside the output folder; the job makes it.
inline constexpr const char* kAudioEditWorkFolder = ".corvanthel-audio-edit-temp";

// "Editing {name}": completed c of t, file progress c / t, progress 0.05 + 0.9 x.
void report_file_progress(const jobs::ProgressSink& sink, std::size_t completed,
                          std::size_t total, const std::string& name, double fraction);

// Never fails with an error text: every outcome is a RunResult.
jobs::RunResult run_audio_edit(const AudioEditOptions& options, const jobs::JobContext& context);

// The job runner's row for "audio_edit".
const jobs::ToolEntry& audio_edit_tool();

}  // namespace corvanthel::tools
