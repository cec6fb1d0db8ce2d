// "audio_convert": the fifteen presets, the ffmpeg argument list of one file, the options, the
// plan (picked folders walked for audio and video files) and the per-file run.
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

namespace corvanthel::tools {

enum class AudioOutputFormat : std::uint8_t { mp3 = 0, aac = 1, flac = 2, ogg = 3, wav = 4 };

struct AudioConvertPreset {
  const char* label;
  const char* codec;
  const char* bitrate;  // empty: no "-b:a"
  std::uint32_t sample_rate;  // 0: the source's rate
  std::uint32_t channels;
  std::uint8_t index;
  AudioOutputFormat format;
  bool strip_metadata;
};

inline constexpr std::uint8_t kDefaultAudioPreset = 2;  // "music_mp3"

// ASCII letters lowered, nothing trimmed, matched exactly against the fifteen ids.
std::optional<std::uint8_t> audio_preset_index(std::string_view id);
const AudioConvertPreset& audio_convert_preset(std::uint8_t index);
std::string_view audio_preset_id(std::uint8_t index);

std::string_view audio_format_name(AudioOutputFormat format);
std::string_view audio_format_extension(AudioOutputFormat format);
std::optional<std::string_view> audio_format_muxer(AudioOutputFormat format);

// The ffmpeg arguments for one file, without the program; paths as absolute bytes. A preset
// that keeps the source's rate gets sample_rate_args of `source_sample_rate` (0: unknown).
std::vector<std::string> build_audio_convert_args(const std::filesystem::path& input,
                                                  const std::filesystem::path& output,
                                                  const AudioConvertPreset& preset,
                                                  int source_sample_rate = 0);

struct AudioConvertOptions {
  std::vector<std::filesystem::path> inputs;
  Destination destination;
  std::uint8_t preset = kDefaultAudioPreset;
};

struct AudioConvertPlan {
  std::vector<std::filesystem::path> inputs;
  std::vector<std::filesystem::path> outputs;
  std::vector<std::filesystem::path> bases;
  std::vector<bool> from_folder;
  std::string summary;
  AudioOutputFormat format = AudioOutputFormat::mp3;
};

// "mp4", "m4v", "mkv", "mov", "avi", "mpg", "wmv", "webm", "mpeg", ASCII case ignored.
bool has_video_extension(const std::filesystem::path& path);

Result<AudioConvertOptions> read_audio_convert_options(const jobs::JobRequest& request);

// Reads folders and file metadata; writes nothing and runs nothing.
Result<AudioConvertPlan> plan_audio_convert(const AudioConvertOptions& options);

std::string audio_convert_output_root(const AudioConvertOptions& options,
                                      const AudioConvertPlan& plan);

// "Converting {name}": completed c of t, file progress c / t, progress 0.05 + 0.9 x.
void report_conversion_progress(const jobs::ProgressSink& sink, std::size_t completed,
                                std::size_t total, const std::string& name, double fraction);

// Never fails with an error text: every outcome is a RunResult.
jobs::RunResult run_audio_convert(const AudioConvertOptions& options,
                                  const jobs::JobContext& context);

// The job runner's row for "audio_convert".
const jobs::ToolEntry& audio_convert_tool();

}  // namespace corvanthel::tools
