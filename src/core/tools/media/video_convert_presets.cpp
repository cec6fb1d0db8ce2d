// "video_convert" presets: the table, the lookups and the three command-line families.
#include "core/tools/media/video_convert_presets.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/text.hpp"
#include "core/tools/media/media_args.hpp"
#include "core/tools/media/frame_size.hpp"

namespace corvanthel::tools {

namespace {

using enum VideoContainerKind;

// Turns a preset id and the user's size and rate texts into the ffmpeg argument list for one file.
// A lookup hands out a copy of a table row, video_convert_args settles the scale and rate for it,
// and one of three builders, picked by the row's kind, appends its options between the input and
// the output. For a stream copy, read_stream_copy_fit has to run first on the probe output: its
// result steers the arguments and also words the note shown beside the file. The tables are
// compile-time constants and nothing else is kept between calls.
struct PresetRow {
  // Has to be lower case: the lookup lowers the asked text and then compares exactly, so a row
  // with a capital letter could not be found.
  std::string_view id;
  VideoConvertPreset preset;
};

// The WebM rows pair a bitrate of "0" with a crf: the constant-quality form of libvpx-vp9.
constexpr std::array<PresetRow, 24> kVideoPresets = {{
    {"mp4_small_file", {.muxer = "mp4", .video_codec = "libx264", .audio_codec = "aac", .audio_bitrate = "96k", .encoder_preset = "fast", .crf = 29, .kind = mp4, .faststart = true}},
    {"mp4_balanced", {.muxer = "mp4", .video_codec = "libx264", .audio_codec = "aac", .audio_bitrate = "128k", .encoder_preset = "medium", .crf = 24, .kind = mp4, .faststart = true}},
    {"mp4_high_quality", {.muxer = "mp4", .video_codec = "libx264", .audio_codec = "aac", .audio_bitrate = "160k", .encoder_preset = "medium", .crf = 21, .kind = mp4, .faststart = true}},
    {"mp4_best_quality", {.muxer = "mp4", .video_codec = "libx264", .audio_codec = "aac", .audio_bitrate = "192k", .encoder_preset = "slow", .crf = 18, .kind = mp4, .faststart = true}},
    {"mkv_efficient", {.muxer = "matroska", .video_codec = "libx265", .audio_codec = "aac", .audio_bitrate = "128k", .encoder_preset = "medium", .crf = 27, .kind = mkv}},
    {"mkv_high_quality", {.muxer = "matroska", .video_codec = "libx265", .audio_codec = "aac", .audio_bitrate = "160k", .encoder_preset = "medium", .crf = 22, .kind = mkv}},
    {"mkv_best_quality", {.muxer = "matroska", .video_codec = "libx265", .audio_codec = "aac", .audio_bitrate = "192k", .encoder_preset = "slow", .crf = 18, .kind = mkv}},
    {"mkv_lossless_archive", {.muxer = "matroska", .kind = mkv, .stream_copy = true}},
    {"mov_balanced", {.muxer = "mov", .video_codec = "libx264", .audio_codec = "aac", .audio_bitrate = "128k", .encoder_preset = "medium", .crf = 24, .kind = mov, .faststart = true}},
    {"mov_high_quality", {.muxer = "mov", .video_codec = "libx264", .audio_codec = "aac", .audio_bitrate = "160k", .encoder_preset = "medium", .crf = 20, .kind = mov, .faststart = true}},
    {"mov_best_quality", {.muxer = "mov", .video_codec = "prores_ks", .audio_codec = "pcm_s16le", .pixel_format = "yuv422p10le", .profile = 3, .kind = mov, .faststart = true}},
    {"webm_small_fast", {.muxer = "webm", .video_codec = "libvpx-vp9", .audio_codec = "libopus", .video_bitrate = "0", .audio_bitrate = "96k", .crf = 36, .kind = webm}},
    {"webm_balanced", {.muxer = "webm", .video_codec = "libvpx-vp9", .audio_codec = "libopus", .video_bitrate = "0", .audio_bitrate = "128k", .crf = 30, .kind = webm}},
    {"webm_best_quality", {.muxer = "webm", .video_codec = "libvpx-vp9", .audio_codec = "libopus", .video_bitrate = "0", .audio_bitrate = "160k", .crf = 23, .kind = webm}},
    {"avi_small_file", {.muxer = "avi", .video_codec = "libx264", .audio_codec = "libmp3lame", .audio_bitrate = "96k", .encoder_preset = "fast", .crf = 28, .kind = avi}},
    {"avi_balanced", {.muxer = "avi", .video_codec = "libx264", .audio_codec = "libmp3lame", .audio_bitrate = "128k", .encoder_preset = "medium", .crf = 23, .kind = avi}},
    {"avi_high_compatibility", {.muxer = "avi", .video_codec = "mjpeg", .audio_codec = "pcm_s16le", .video_bitrate = "12M", .pixel_format = "yuvj420p", .kind = avi}},
    {"gif_tiny", {.default_scale = "320:-1", .default_fps = "10", .palette_colors = 64, .kind = gif, .drop_audio = true}},
    {"gif_small_fast", {.default_scale = "480:-1", .default_fps = "10", .palette_colors = 128, .kind = gif, .drop_audio = true}},
    {"gif_balanced", {.default_scale = "720:-1", .default_fps = "18", .palette_colors = 192, .kind = gif, .drop_audio = true}},
    {"gif_best_quality", {.default_scale = "1280:-1", .default_fps = "30", .palette_colors = 256, .kind = gif, .drop_audio = true}},
    {"audio_only_small_file", {.audio_codec = "aac", .audio_bitrate = "96k", .kind = audio_only, .faststart = true}},
    {"audio_only_balanced", {.audio_codec = "aac", .audio_bitrate = "192k", .kind = audio_only, .faststart = true}},
    {"audio_only_high_quality", {.audio_codec = "aac", .audio_bitrate = "320k", .kind = audio_only, .faststart = true}},
}};

// Runs at compile time. The size 24 is written out here and at the table: a table with more rows
// would index past `ids` and stop the build, while a smaller one would leave empty ids at the end.
constexpr std::array<std::string_view, 24> preset_ids() {
  std::array<std::string_view, 24> ids{};
  for (std::size_t i = 0; i < kVideoPresets.size(); ++i) {
    ids[i] = kVideoPresets[i].id;
  }
  return ids;
}

// Lives for the whole program, which is what lets video_convert_preset_ids return a span over it.
constexpr std::array<std::string_view, 24> kVideoPresetIds = preset_ids();

// Has to name a row of the table: normalize_video_preset_id returns it without looking it up.
constexpr std::string_view kDefaultPresetId = "mp4_balanced";

// Indexed by the numeric value of VideoContainerKind with no range check, as kLabels is, so both
// keep the enum's order: audio_only is 6 and gives "m4a". A new kind needs an entry in both at its
// own position.
constexpr std::array<std::string_view, 7> kExtensions = {"mp4", "mkv", "mov", "webm",
                                                         "avi", "gif", "m4a"};
constexpr std::array<std::string_view, 7> kLabels = {"MP4", "MKV",  "MOV",       "WebM",
                                                     "AVI", "GIF", "Audio only"};

void push(std::vector<std::string>& args, std::string_view arg) { args.emplace_back(arg); }

// The page's size choices and the landscape box each names.
struct SizeChoice {
  std::string_view text;
  int long_side;
  int short_side;
};

// The texts are matched whole, so "1280:-1" is no size choice and reaches ffmpeg as typed. The
// text gives only the long side; the short side comes from here.
constexpr std::array<SizeChoice, 3> kSizeChoices = {{
    {"1920:-2", 1920, 1080},
    {"1280:-2", 1280, 720},
    {"854:-2", 854, 480},
}};

bool is_size_choice(std::string_view scale) {
  return std::any_of(kSizeChoices.begin(), kSizeChoices.end(),
                     [&](const SizeChoice& choice) { return choice.text == scale; });
}

// Uses the number before the colon as both sides of a square box, so the limit holds for the
// longer side whichever way the picture stands. With "320:-1" a 1080x1920 picture comes out near
// 180x320; the raw text would bind only the width and give about 320x569.
std::string gif_default_scale_term(std::string_view default_scale) {
  const std::optional<std::int32_t> side =
      text::parse_signed_32(default_scale.substr(0, default_scale.find(':')));
  // A text that does not begin with a positive whole number before its colon is passed on
  // unchanged as a plain scale size.
  if (!side || *side < 1) {
    return std::string(default_scale);
  }
  return fit_frame_term({.long_side = *side, .short_side = *side}, false);
}

// Subtitle codecs Matroska holds as they are.
constexpr std::array<std::string_view, 8> kMatroskaSubtitles = {
    "subrip", "ass", "ssa", "webvtt", "text", "dvd_subtitle", "hdmv_pgs_subtitle", "dvb_subtitle"};
// Subtitles drawn as pictures, which no text subtitle can stand for.
constexpr std::array<std::string_view, 5> kPictureSubtitles = {
    "dvd_subtitle", "hdmv_pgs_subtitle", "dvb_subtitle", "xsub", "dvb_teletext"};

template <std::size_t N>
bool is_among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A display rotation of a whole number of quarter turns other than none.
bool is_turned(std::string_view degrees_text) {
  const std::optional<double> degrees = parse_strict_decimal(degrees_text);
  // Rounds to the nearest quarter turn, then drops full circles: -90 gives -1 and 180 gives 2,
  // both turned; 360 gives 4 and 30 gives 0, both not turned. Half a turn counts here because the
  // picture is still shown upside down.
  return degrees && std::llround(*degrees / 90.0) % 4 != 0;
}

// Asks video_convert_audio_encoder for the encoder instead of reading the row's field, so a row
// that leaves its codec unset is treated as the "aac" it will really be encoded with.
void push_channels(std::vector<std::string>& args, const VideoConvertPreset& preset,
                   const AudioFormat& input_audio) {
  const std::vector<std::string> channels =
      channel_layout_args(video_convert_audio_encoder(preset), input_audio);
  args.insert(args.end(), channels.begin(), channels.end());
}

// No muxer is named for this kind, so ffmpeg picks the container from the output's extension.
// "-vn" keeps a picture stream from being encoded along with the sound.
void push_audio_only(std::vector<std::string>& args, const VideoConvertPreset& preset,
                     const AudioFormat& input_audio) {
  push(args, "-vn");
  push(args, "-c:a");
  push(args, preset.audio_codec);
  if (!preset.audio_bitrate.empty()) {
    push(args, "-b:a");
    push(args, preset.audio_bitrate);
  }
  push_channels(args, preset, input_audio);
  if (preset.faststart) {
    push(args, "-movflags");
    push(args, "+faststart");
  }
}

// Builds the whole filter graph as one argument. The frames are split because palettegen must see
// all of them before paletteuse can draw the first; gif_tiny limits that palette to 64 colors.
// Scale and rate go into the graph unquoted, where a comma or bracket would change its structure,
// so they must already be in a checked form, and neither may be empty.
void push_gif(std::vector<std::string>& args, const VideoConvertPreset& preset,
              std::string_view scale, std::string_view fps) {
  push(args, "-an");
  push(args, "-vf");
  args.push_back("fps=" + std::string(fps) + ",scale=" + std::string(scale) +
                 ":flags=lanczos,split[s0][s1];[s0]palettegen=max_colors=" +
                 std::to_string(preset.palette_colors) + "[p];[s1][p]paletteuse");
  // A loop count of 0 makes the GIF repeat without end.
  push(args, "-loop");
  push(args, "0");
}

void push_video(std::vector<std::string>& args, const VideoConvertPreset& preset,
                std::string_view scale, bool is_fitted, std::string_view fps,
                const AudioFormat& input_audio, const StreamCopyFit& copy_fit) {
  // A copy returns from this branch, so size, rate, quality and bitrate have no effect on it.
  if (preset.stream_copy) {
    if (preset.drop_audio) {
      args.insert(args.end(), {"-c:v", "copy", "-an"});
    } else {
      args.insert(args.end(), {"-c", "copy"});
    }
    // Has to follow the general "copy": ffmpeg lets the later matching option win, so only the
    // picture is encoded while the sound stays copied. Decoding it is also what lets ffmpeg apply
    // the rotation.
    if (copy_fit.turns_picture_upright) {
      args.insert(args.end(), {"-c:v", "ffv1", "-level", "3"});
    }
    if (copy_fit.drops_subtitles) {
      push(args, "-sn");
    } else if (copy_fit.converts_subtitles) {
      args.insert(args.end(), {"-c:s", "srt"});
    }
    return;
  }
  const std::string_view video_codec = preset.video_codec.empty() ? "libx264" : preset.video_codec;
  push(args, "-c:v");
  push(args, video_codec);
  if (preset.profile >= 1) {
    push(args, "-profile:v");
    args.push_back(std::to_string(preset.profile));
  }
  if (!preset.pixel_format.empty()) {
    push(args, "-pix_fmt");
    push(args, preset.pixel_format);
  }
  // All picture filters are gathered into one text because a second "-vf" would replace the first.
  // The rate comes before the scale, so frames that are dropped are not resized for nothing.
  std::string filters;
  if (!scale.empty()) {
    filters = fps.empty() ? "scale=" + std::string(scale)
                          : "fps=" + std::string(fps) + ",scale=" + std::string(scale);
  }
  // A size choice comes out even already; any other size is made even where the encoder
  // refuses an odd side.
  if (needs_even_frame(video_codec) && !is_fitted) {
    // Stays last in the chain, since the scale before it may itself give an odd side, as "641:-1"
    // does.
    filters += (filters.empty() ? "" : ",") + std::string(kEvenFrameFilter);
  }
  if (!filters.empty()) {
    push(args, "-vf");
    args.push_back(std::move(filters));
  }
  // Without a scale the rate is set by "-r"; with one it is already in the filter text, so it is
  // not given twice. A rate of "30" alone with libx264 gives the even-side filter in "-vf" and "-r
  // 30" beside it.
  if (scale.empty() && !fps.empty()) {
    push(args, "-r");
    push(args, fps);
  }
  // Tests for an empty text, not for zero: the "0" of the WebM rows is a real setting and must
  // reach ffmpeg together with their crf.
  if (!preset.video_bitrate.empty()) {
    push(args, "-b:v");
    push(args, preset.video_bitrate);
  }
  // Zero is a valid crf, so only negative values mean none. The mjpeg and prores_ks rows leave it
  // at -1 and pass no "-crf".
  if (preset.crf >= 0) {
    push(args, "-crf");
    args.push_back(std::to_string(preset.crf));
  }
  if (!preset.encoder_preset.empty()) {
    push(args, "-preset");
    push(args, preset.encoder_preset);
  }
  // x265 writes its banner and settings to the standard error, where they would pass for the
  // reason of a failure.
  if (video_codec == "libx265") {
    args.insert(args.end(), {"-x265-params", "log-level=error"});
  }
  // AVI gives each frame a tick of its own: with reordered frames ffmpeg cannot leave the empty
  // ticks that keep frames coming at uneven times in their place, and the file comes out short.
  if (preset.kind == avi && preset.video_codec == "libx264") {
    push(args, "-bf");
    push(args, "0");
  }
  if (preset.faststart) {
    push(args, "-movflags");
    push(args, "+faststart");
  }
  // Ends the list for a silent output, so options that concern the picture or the container have
  // to be pushed above this point.
  if (preset.drop_audio) {
    push(args, "-an");
    return;
  }
  const std::string_view audio_codec = preset.audio_codec.empty() ? "aac" : preset.audio_codec;
  push(args, "-c:a");
  push(args, audio_codec);
  // A bitrate means nothing for sound that is copied, as no encoder runs.
  if (!preset.audio_bitrate.empty() && audio_codec != "copy") {
    push(args, "-b:a");
    push(args, preset.audio_bitrate);
  }
  push_channels(args, preset, input_audio);
}

}  // namespace

// An empty text matches no choice and comes back empty, which push_video reads as no resizing.
// "1280:-2" becomes a 1280x720 box, so a 1080x1920 portrait ends as 720x1280 rather than 1280
// wide.
std::string video_scale_term(std::string_view scale) {
  for (const SizeChoice& choice : kSizeChoices) {
    if (choice.text == scale) {
      return fit_frame_term({.long_side = choice.long_side, .short_side = choice.short_side},
                            true);
    }
  }
  return std::string(scale);
}

// The copy maps the first text subtitle, or, once the subtitles are given an encoder, the
// first subtitle.
StreamCopyFit read_stream_copy_fit(std::string_view probe_output) {
  // Walks the lines once, remembering the current stream's codec and type. Each "codec_name" line
  // opens a new stream, so the result relies on the name coming before the type and the rotation
  // after it.
  StreamCopyFit fit;
  std::string_view codec;
  std::string_view type;
  std::optional<std::string_view> first_subtitle;
  std::optional<std::string_view> first_text_subtitle;
  int videos = 0;
  for (std::string_view line : text::split_lines(probe_output)) {
    const std::optional<ProbeEntry> entry = probe_entry(line);
    if (!entry) {
      continue;
    }
    if (entry->key == "codec_name") {
      codec = entry->value;
      // Forgets the previous stream's type, so that a rotation line is not credited to a stream
      // that has already ended.
      type = {};
    } else if (entry->key == "codec_type") {
      type = entry->value;
      // Counts video streams so that only the first one's rotation matters; a turned second video
      // leaves the fit unchanged.
      videos += type == "video" ? 1 : 0;
      if (type == "subtitle") {
        first_subtitle = first_subtitle.value_or(codec);
        // Whatever is not a known picture codec counts as text, including codecs in neither list,
        // such as "mov_text".
        if (!first_text_subtitle && !is_among(kPictureSubtitles, codec)) {
          first_text_subtitle = codec;
        }
      }
    } else if ((entry->key == "rotation" || entry->key == "TAG:rotate") && type == "video" &&
               videos == 1 && is_turned(entry->value)) {
      fit.turns_picture_upright = true;
    }
  }
  // A lone "mov_text" is both the first subtitle and the first text one, so it is converted. With
  // "dvd_subtitle" ahead of it the names differ: an encoder would make ffmpeg choose the picture
  // subtitle, which cannot become text, so subtitles are dropped. If there is no text subtitle, or
  // Matroska holds it, both flags stay false. At most one is ever set.
  if (first_text_subtitle && !is_among(kMatroskaSubtitles, *first_text_subtitle)) {
    fit.converts_subtitles = first_subtitle == first_text_subtitle;
    fit.drops_subtitles = !fit.converts_subtitles;
  }
  return fit;
}

// The picture and subtitle sentences are independent and joined by a space when both apply.
std::string stream_copy_note(const StreamCopyFit& fit) {
  std::string note;
  if (fit.turns_picture_upright) {
    note = "MKV cannot mark this picture as turned, so it was turned upright and kept lossless.";
  }
  if (fit.converts_subtitles || fit.drops_subtitles) {
    note += note.empty() ? "" : " ";
    note += fit.converts_subtitles ? "The subtitles were converted to SubRip text for MKV."
                                   : "The subtitles were left out: MKV cannot hold them.";
  }
  return note;
}

// Has to repeat the "aac" fallback of push_video: if the two differed, the channel arguments would
// be chosen for another encoder than the one in use.
std::string_view video_convert_audio_encoder(const VideoConvertPreset& preset) {
  if (preset.drop_audio || preset.stream_copy) {
    return {};
  }
  if (preset.kind == audio_only) {
    return preset.audio_codec;
  }
  const std::string_view codec = preset.audio_codec.empty() ? "aac" : preset.audio_codec;
  return codec == "copy" ? std::string_view() : codec;
}

std::span<const std::string_view> video_convert_preset_ids() { return kVideoPresetIds; }

// Returns the row by value; its text views point at string literals, so they stay valid however
// long the caller keeps the copy.
std::optional<VideoConvertPreset> video_convert_presets(std::string_view id) {
  const std::string lowered = text::ascii_lower(id);
  for (const PresetRow& row : kVideoPresets) {
    if (row.id == lowered) {
      return row.preset;
    }
  }
  return std::nullopt;
}

// Cannot fail: " MKV_Efficient " gives "mkv_efficient", and an unknown id quietly becomes the
// default. A caller that must report an unknown id has to ask video_convert_presets instead.
std::string normalize_video_preset_id(std::string_view id) {
  std::string lowered = text::ascii_lower(text::trim(id));
  if (video_convert_presets(lowered)) {
    return lowered;
  }
  return std::string(kDefaultPresetId);
}

// "mp4" has no test of its own and reaches the last return like an empty or unknown word does.
// "mkv " with a trailing space gives mp4 too.
VideoContainerKind parse_video_output_format(std::string_view word) {
  const std::string lowered = text::ascii_lower(word);
  if (lowered == "mkv") {
    return mkv;
  }
  if (lowered == "mov") {
    return mov;
  }
  if (lowered == "webm") {
    return webm;
  }
  if (lowered == "avi") {
    return avi;
  }
  if (lowered == "gif") {
    return gif;
  }
  if (lowered == "audio" || lowered == "audio_only" || lowered == "audio-only") {
    return audio_only;
  }
  return mp4;
}

std::string_view video_kind_extension(VideoContainerKind kind) {
  return kExtensions[static_cast<std::size_t>(kind)];
}

std::string_view video_kind_label(VideoContainerKind kind) {
  return kLabels[static_cast<std::size_t>(kind)];
}

// The order matters to ffmpeg: options before "-i" act on the input, those after it on the output
// that follows, so the output has to come last. An empty muxer, scale or rate adds no option.
std::vector<std::string> video_convert_args(const VideoConvertPreset& preset,
                                            std::string_view scale, std::string_view fps,
                                            std::string input, std::string output,
                                            const AudioFormat& input_audio,
                                            const StreamCopyFit& copy_fit) {
  // A GIF row's own size is the longest side its picture may have.
  const std::string effective_scale = scale.empty() && !preset.default_scale.empty()
                                          ? gif_default_scale_term(preset.default_scale)
                                          : video_scale_term(scale);
  // Judged on the user's own text, before it is turned into a filter term, because the term no
  // longer equals any choice.
  const bool is_fitted = !scale.empty() && is_size_choice(scale);
  // Only the GIF rows have a default rate, so for the others an unset rate stays empty and the
  // input's timing is left alone.
  const std::string_view effective_fps = fps.empty() ? preset.default_fps : fps;
  // Overwrites an existing output without asking; otherwise ffmpeg would stop to wait for an
  // answer.
  std::vector<std::string> args = {"-y"};
  // A copy keeps the input's timestamps, which an MPEG program stream or MXF file leaves out
  // for some packets and Matroska needs on every one.
  if (preset.stream_copy) {
    // Acts on the reading of the input, so it has to stand before "-i".
    args.insert(args.end(), {"-fflags", "+genpts"});
  }
  args.insert(args.end(), {"-i", std::move(input)});
  switch (preset.kind) {
    case audio_only:
      push_audio_only(args, preset, input_audio);
      break;
    case gif:
      push_gif(args, preset, effective_scale, effective_fps);
      break;
    default:
      push_video(args, preset, effective_scale, is_fitted, effective_fps, input_audio, copy_fit);
      // Names the container outright, so it does not depend on how the output file is called.
      if (!preset.muxer.empty()) {
        push(args, "-f");
        push(args, preset.muxer);
      }
      break;
  }
  args.push_back(std::move(output));
  return args;
}

}  // namespace corvanthel::tools
