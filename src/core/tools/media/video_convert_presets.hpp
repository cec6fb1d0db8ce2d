// The 24 presets of "video_convert" as data, their container kinds, and the ffmpeg argument
// list each preset makes for one file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tools/media/media_probe.hpp"

namespace corvanthel::tools {

enum class VideoContainerKind : std::uint8_t {
  mp4 = 0,
  mkv = 1,
  mov = 2,
  webm = 3,
  avi = 4,
  gif = 5,
  audio_only = 6,
};

// An empty text means the field is not set.
struct VideoConvertPreset {
  std::string_view muxer;
  std::string_view video_codec;
  std::string_view audio_codec;
  std::string_view video_bitrate;
  std::string_view audio_bitrate;
  std::string_view encoder_preset;
  std::string_view default_scale;  // GIF rows only
  std::string_view default_fps;    // GIF rows only
  std::string_view pixel_format;
  std::int32_t crf = -1;  // -1: none
  std::int32_t profile = 0;  // 0: none
  std::uint32_t palette_colors = 256;
  VideoContainerKind kind = VideoContainerKind::mp4;
  bool stream_copy = false;
  bool drop_audio = false;
  bool faststart = false;
};

// The table's ids in table order.
std::span<const std::string_view> video_convert_preset_ids();

// The row whose id equals `id` with ASCII letters lowered (no trimming); none otherwise.
std::optional<VideoConvertPreset> video_convert_presets(std::string_view id);

// Trimmed (Unicode white space) and ASCII-lowered when that is a known id, else "mp4_balanced".
std::string normalize_video_preset_id(std::string_view id);

// ASCII-lowered, untrimmed, exact: "mkv", "mov", "webm", "avi", "gif", and "audio",
// "audio_only", "audio-only"; anything else is mp4.
VideoContainerKind parse_video_output_format(std::string_view word);

// "mp4", "mkv", ... without a dot; "m4a" for audio only.
std::string_view video_kind_extension(VideoContainerKind kind);
// "MP4", "MKV", "MOV", "WebM", "AVI", "GIF", "Audio only".
std::string_view video_kind_label(VideoContainerKind kind);

// The encoder the preset gives the input's sound; empty when it copies or drops the sound.
std::string_view video_convert_audio_encoder(const VideoConvertPreset& preset);

// The scale filter's size term for `scale`: a size choice of the page ("1920:-2", "1280:-2",
// "854:-2") fits the picture within that box by the tools' frame-size rule (fit_frame_term:
// turned for a portrait picture, its shape kept, never enlarged, both sides even); any other
// text stays as it is.
std::string video_scale_term(std::string_view scale);

// What a stream copy changes so that its file keeps what the input shows: a turned picture,
// which Matroska cannot mark as turned here, is turned upright and kept losslessly (FFV1); a
// subtitle the container cannot hold is converted to SubRip text, or left out.
struct StreamCopyFit {
  bool turns_picture_upright = false;
  bool converts_subtitles = false;
  bool drops_subtitles = false;
};

// From ffprobe's "codec_name", "codec_type", "rotation" and "TAG:rotate" lines of every stream
// (the name first): what a copy into Matroska must change. A picture turned by a whole number
// of quarter turns is turned upright; a subtitle Matroska cannot hold is converted when it is
// the first subtitle and drawn as text, else the subtitles are left out.
StreamCopyFit read_stream_copy_fit(std::string_view probe_output);

// The line beside a copied file that could not keep everything as it was; empty for none.
std::string stream_copy_note(const StreamCopyFit& fit);

// The ffmpeg arguments (no program name) for one file. `scale` and `fps` are the user's texts,
// empty when not set; the GIF rows fill them from their defaults, a GIF row's size being the
// longest side its picture may have (fit_frame_term, never enlarged). An encoder that refuses
// odd sides gets them made even; x265 is kept from writing its banner. `input` and `output`
// are already argument texts and each stays one element. `input_audio`, the input's first
// audio stream as probed, adds channel_layout_args for the sound's encoder; `copy_fit` is what
// a stream copy changes.
std::vector<std::string> video_convert_args(const VideoConvertPreset& preset,
                                            std::string_view scale, std::string_view fps,
                                            std::string input, std::string output,
                                            const AudioFormat& input_audio = {},
                                            const StreamCopyFit& copy_fit = {});

}  // namespace corvanthel::tools
