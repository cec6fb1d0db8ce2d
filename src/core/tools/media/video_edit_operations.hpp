// The video editor's operations: the wire record of one step, the parsed operation with its
// settings, the checks each kind must pass, and the built-in templates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace corvanthel::tools {

// A background music step without its file.
inline constexpr const char* kNoMusicFileText = "Choose a music file for the background music edit.";

// One element of the operations list as sent; every field but `kind` has a default.
struct OperationJson {
  std::string kind;
  double start_seconds = 0;
  double duration_seconds = 30;
  double end_seconds = 30;
  std::string keep_mode;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string fit;
  std::string tier;
  double multiplier = 1;
  bool keep_natural_audio_pitch = true;
  double fade_in_seconds = 0;
  double fade_out_seconds = 0;
  bool also_fade_audio = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::string rotation;
  std::string flip;
  std::string music_path;
  std::int32_t volume_percent = 50;
  double music_fade_in_seconds = 2;
  double music_fade_out_seconds = 2;
  bool loop_if_shorter = true;
  std::string captions_path;
  std::string vertical_position = "bottom";
  std::string style = "white_shadow";
  std::string text_size = "medium";
  std::string image_path;
  std::string position = "bottom";
  std::string size = "medium";
  double opacity = 0.8;
  std::string text;
  bool entire_video = true;
};

// An object read by key (unknown keys skipped), or an array read by position in field order
// (at most 33 values, at least one).
Result<OperationJson> operation_json_from_value(const nlohmann::json& value);

enum class VideoEditOperationKind : std::uint8_t {
  trim = 0,
  resize = 1,
  normalize_audio = 2,
  compress = 3,
  mute = 4,
  rotate = 5,
  flip = 6,
  speed = 7,
  fade = 8,
  crop = 9,
  stabilize = 10,
  background_music = 11,
  captions = 12,
  watermark = 13,
  text_titles = 14,
};

enum class ResizeFit : std::uint8_t { exact = 0, shrink = 1, pad = 2 };
enum class CompressTier : std::uint8_t { balanced = 0, small = 1, high = 2, social = 3 };
enum class RotationTurn : std::uint8_t {
  clockwise_90 = 0,
  counter_clockwise_90 = 1,
  upside_down = 2
};
enum class FlipDirection : std::uint8_t { horizontal = 0, vertical = 1 };

struct VideoTrimSettings {
  double start_seconds = 0;
  double duration_seconds = 30;
  double end_seconds = 30;
  bool use_end = false;
};

struct VideoResizeSettings {
  std::int32_t width = 0;
  std::int32_t height = 0;
  ResizeFit fit = ResizeFit::exact;
};

struct VideoCropSettings {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct VideoSpeedSettings {
  double multiplier = 1;
  bool keep_natural_audio_pitch = true;
};

struct VideoFadeSettings {
  double fade_in_seconds = 0;
  double fade_out_seconds = 0;
  bool also_fade_audio = false;
};

struct BackgroundMusicSettings {
  std::string path;
  double fade_in_seconds = 2;
  double fade_out_seconds = 2;
  std::int32_t volume_percent = 50;
  bool loop_if_shorter = true;
};

struct WatermarkSettings {
  std::string image_path;
  std::string position = "bottom_right";
  std::string size = "medium";
  double opacity = 0.8;
};

// Every operation carries every group; only its own kind's group has an effect.
struct VideoEditOperation {
  VideoEditOperationKind kind = VideoEditOperationKind::trim;
  VideoTrimSettings trim;
  VideoResizeSettings resize;
  VideoCropSettings crop;
  CompressTier compress_tier = CompressTier::balanced;
  RotationTurn rotation = RotationTurn::clockwise_90;
  FlipDirection flip = FlipDirection::horizontal;
  VideoSpeedSettings speed;
  VideoFadeSettings fade;
  BackgroundMusicSettings music;
  std::string captions_path;
  WatermarkSettings watermark;
  std::string title_text;
};

// A trim of the first 30 seconds, every group at its default.
VideoEditOperation default_video_edit_operation();

// The operation a wire record describes; the kind name is ASCII lower-cased before lookup.
Result<VideoEditOperation> convert_operation_json(const nlohmann::json& element);

// The whole list, in array order; the first bad element fails it.
Result<std::vector<VideoEditOperation>> parse_video_edit_operations(std::string_view text);

// Nothing when the operation may run, else the first problem in the user's words.
Result<void> validate_video_edit_operation(const VideoEditOperation& operation);

// Seconds a trim keeps: end minus start when it asks for the end, else its duration; never
// below 0.
double trim_kept_seconds(const VideoTrimSettings& trim);

// One of the four built-in lists, by exact id; built afresh each call.
std::optional<std::vector<VideoEditOperation>> builtin_video_edit_template(std::string_view id);

// A non-blank operations text is parsed (the preset then is not looked at); otherwise the
// preset names a built-in template.
Result<std::vector<VideoEditOperation>> resolve_video_edit_operations(
    const std::optional<std::string>& preset, const std::optional<std::string>& operations_text);

}  // namespace corvanthel::tools
